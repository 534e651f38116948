#pragma once
// frmJLMLFieldSetting "档案著录字段设置": the eleven catalogue field
// definitions of T_FMField. Saving a definition puts it in use; deleting turns
// it back into a candidate. Every change is written at once.
#include <QDialog>

class QComboBox;
class QGridLayout;
class QTreeWidgetItem;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kavo {

class frmJLMLFieldSetting : public QDialog {
    Q_OBJECT
public:
    explicit frmJLMLFieldSetting(QWidget* parent = nullptr);

    void Form_Activate() { LoadFieldList(); }
    void LoadFieldList();
    void lstField_ItemClick();
    void lstField_Click();
    void cboType_Click();
    void btnSave_Click();
    void btnDelete_Click();
    void btnExit_Click();

    // List columns.
    enum Column { ColName, ColType, ColDefault, ColFTJ1, ColFTJ2, ColFTJ3, ColState, ColKey };
    // Icon number of a list row (1 in use, 2 candidate), kept in its data.
    static constexpr int kIconRole = Qt::UserRole + 1;

    QTreeWidget* lstField;
    QLineEdit *txtFName, *txtFTJ1, *txtFTJ2, *txtDefaultValue;
    QComboBox *cboType, *cboIsNull;
    QLabel *lblFTJ1, *lblFTJ2, *lblFTJ3;
    QPushButton *btnSave, *btnDelete, *btnExit;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Condition editors laid out for a type, filled from the selected row's
    // stored conditions; rowClick picks the label captions of a row click.
    void layoutConditions(const QString& type, bool rowClick);
    void setRowIcon(QTreeWidgetItem* item, int icon);
    QGridLayout* conditionGrid = nullptr;
};

}  // namespace kavo
