#pragma once
// frmGotoPage "移动目录页": chooses the entry that the current page moves to
// and where it goes there (first or last page). OK copies the page into the
// target's document; the workspace then takes it out of its own.
#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace kavo {

namespace imaging {
class ImageControl;
}

class frmGotoPage : public QDialog {
    Q_OBJECT
public:
    explicit frmGotoPage(QWidget* parent = nullptr);
    ~frmGotoPage() override;

    void AddML(const QString& sName, const QString& sDocID);
    void InitForm(const QString& sCurName, int sCurPageIndex);

    void cboML_Click();
    void cmdOk_Click();
    void cmdCancle_Click() { reject(); }

    // True only after the page was stored in the target and its list saved.
    bool SuccessFlag = false;

    QLabel* txtCurMLName;
    QLabel* txtCurPageIndex;
    QComboBox* cboML;
    QComboBox* cboMLDocID;
    QComboBox* cboLocal;
    QPushButton* cmdOk;
    QPushButton* cmdCancle;

private:
    QString curName_;
    int curPage_ = 0;
    std::unique_ptr<imaging::ImageControl> ImgControl;
};

}  // namespace kavo
