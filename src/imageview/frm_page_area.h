#pragma once
// frmPageArea "请选择参与批量处理的页": the operator chooses the pages 1..N
// of the current document that a batch operation processes. All pages are
// chosen when it opens. The caller creates it, calls InitFrom, shows it with
// exec() and reads IsSelectted and SelectPages; cancel and the close box
// leave IsSelectted false.
#include <QDialog>
#include <QList>

class QLineEdit;
class QListWidget;

namespace kavo {

class frmPageArea : public QDialog {
    Q_OBJECT
public:
    explicit frmPageArea(QWidget* parent = nullptr);

    // The chosen page numbers, ascending; empty until OK.
    QList<int> SelectPages;
    // True after OK, also when no page is chosen.
    bool IsSelectted = false;

    void InitFrom(int iPagesCount);
    void btnSetting_Click();
    void btnNoSelect_Click();
    void btnOK_Click();
    void btnCancle_Click();

    QListWidget* lstPageCount = nullptr;
    QLineEdit* txtStartIndex = nullptr;
    QLineEdit* txtEndIndex = nullptr;

private:
    int pageCount_ = 0;
};

}  // namespace kavo
