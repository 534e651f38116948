#pragma once
// frmZhuLu "档案著录整理": the catalogue of one batch. Its editors and list
// columns come from the active field definitions; the rows live in the list
// until the commit rewrites the batch's T_JNML_Auto rows. Row actions, the
// Alt shortcuts, the Excel import and the commit are methods of the window.
#include "catalogue/excel_helper.h"
#include "catalogue/field_def.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavo {

class frmMove;
class frmKJJ;

namespace keys {
class KeyPreview;
}

class frmZhuLu : public QDialog {
    Q_OBJECT
public:
    explicit frmZhuLu(QWidget* parent = nullptr);
    ~frmZhuLu() override;

    // Set by the opener before LoadForm.
    QString mBatchID;
    QString RemarkMsg;

    void LoadForm();
    void InitFields();
    void LoadIndex();
    void CountPages();
    void LoadSetting();

    // Row actions (buttons and shortcuts).
    void btnAdd_Click();
    void btnInsert_Click();
    void btnEdit_Click();
    void btnDel_Click();
    void btnUp_Click();
    void btnDown_Click();
    void btnExcelInput_Click();
    void btnCommit_Click();
    void btnKJJ_Click();
    void btnCancle_Click();
    // Rewrites the batch's catalogue rows and stores its counts and state, all or nothing.
    bool CommitIndex(int entries, int pages);
    bool CheckField(const clsFM& field, const QString& value);
    void MoveSelectedItem();

    // Event reactions.
    void lstView_KeyUp(int keyCode, int shift);
    void lstView_DblClick();
    void txtField_KeyUp(int index, int keyCode, int shift);
    void Form_KeyDown(int& keyCode, int shift);

    // Views for the callers and tests.
    const std::vector<clsFM>& FieldDefs() const { return fieldDefs_; }
    QTreeWidget* list() const { return lstView; }
    QLineEdit* editor(int i) const { return txtField.value(i); }  // 1-based
    QLabel* label(int i) const { return lblName.value(i); }
    QGridLayout* fieldGrid() const { return folderGrid; }
    bool isEditing() const { return editing_; }
    int rowCount() const;
    // Text of a row (0-based) in list column c (0 = sequence, i = field i).
    QString rowText(int row, int column) const;

    // Runs the renumbering dialog; replaced by tests to answer it.
    std::function<void(frmMove&)> showMoveDialog;
    // Runs the shortcut dialog; replaced by tests.
    std::function<void(frmKJJ&)> showKJJDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* selectedRow() const;
    // Reading the editors: false (focus in the refused editor) when a value fails its check.
    bool readEditors();
    void resetEditors(bool passFocus);
    // After an add or insert: the defaults, or while a row is edited its values.
    void restartEditors();
    void renumber();
    QTreeWidgetItem* makeRow(const QString& sequence, const QStringList& values) const;
    void setEditing(bool editing);
    void clearFields();
    int pageColumn() const;
    // The page total as CountPages adds it up: each page text's leading
    // number added in list order, each step rounded (halves to the even
    // neighbour); fits is false when a step left 16 bits.
    struct PageSum {
        double total = 0;
        bool fits = true;
    };
    // The page total of the rows and these more after them; throws when there
    // are rows but no page column.
    PageSum addUpPages(const QList<QTreeWidgetItem*>& more) const;
    // The page total of the rows; throws when there are rows but no page
    // column, or when the total leaves 16 bits.
    long long sumPages() const;
    // Whether a workbook of that many entries fits in the catalogue; if not,
    // a box giving the count and the limit.
    bool importFits(int entries);
    // Whether the page total stays in 16 bits with these imported rows added;
    // if not, a box giving the total and the limit.
    bool pagesFit(int entries, const QList<QTreeWidgetItem*>& rows);
    // The list column of field N (key "FieldN"), 0 when the field has none.
    int fieldColumn(int field) const;

    std::vector<clsFM> fieldDefs_;
    QList<QLabel*> lblName;       // [0] is the hidden template
    QList<QLineEdit*> txtField;   // [0] is the hidden template
    QGroupBox* FrameKey = nullptr;
    QFrame* FrameFolder = nullptr;
    QGridLayout* folderGrid = nullptr;
    QFrame* FrameBottom = nullptr;
    QTreeWidget* lstView = nullptr;
    QPushButton *btnExcelInput, *btnAdd, *btnInsert, *btnEdit, *btnDel, *btnCommit, *btnKJJ, *btnCancle, *btnDown, *btnUp;
    QLabel *lblPageCount1, *txtPageCount, *lbl, *lblExcel;
    keys::KeyPreview* preview_ = nullptr;
    ExcelHelper excel_;
    bool editing_ = false;
    // The stored catalogue as the list was last loaded from it (see
    // storedCatalogueText), so that a commit does not write over a catalogue
    // another operator committed meanwhile; empty when it could not be read.
    std::optional<QString> loadedCatalogue_;
    // The list's texts as LoadIndex left them (see listText), so that a move,
    // which reloads the list, can tell whether rows not committed would go.
    QString loadedList_;
    QString listText() const;
};

}  // namespace kavo
