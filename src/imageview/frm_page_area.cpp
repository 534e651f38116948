/*
 * Builds the page-choice dialog: a multi-select list of page numbers beside start and end boxes
 * and four buttons. InitFrom fills the list with every page selected. The range button replaces
 * the selection with the clamped range, and OK gathers the selected pages into SelectPages before
 * accepting; Cancel rejects with IsSelectted false.
 */
#include "imageview/frm_page_area.h"

#include "foundation/core/numbers.h"
#include "imageview/dialog_controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// The leading number of a range box as a wide whole number: a long or odd
// entry saturates instead of overflowing, so the range check can clamp it.
long long rangeEntry(const QString& text)
{
    // Text with no number gives NaN here, and that becomes 0.
    const double v = leadingNumber(text);
    if (std::isnan(v)) return 0;
    // Clamping first keeps huge entries representable; "1e20", for example, is held to 1e15.
    return roundHalfEven(std::clamp(v, -1e15, 1e15));
}

}  // namespace

frmPageArea::frmPageArea(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPageArea"));
    setWindowTitle(QStringLiteral("请选择参与批量处理的页"));
    lstPageCount = new QListWidget(this);
    lstPageCount->setObjectName(QStringLiteral("lstPageCount"));
    lstPageCount->setSelectionMode(QAbstractItemView::MultiSelection);
    txtStartIndex = new QLineEdit(QStringLiteral("1"), this);
    txtStartIndex->setObjectName(QStringLiteral("txtStartIndex"));
    txtEndIndex = new QLineEdit(this);
    txtEndIndex->setObjectName(QStringLiteral("txtEndIndex"));
    auto* btnSetting = dialogButton(this, QStringLiteral("btnSetting"), QStringLiteral("设置页范围"));
    auto* btnNoSelect = dialogButton(this, QStringLiteral("btnNoSelect"), QStringLiteral("全部不选"));
    auto* btnOK = dialogButton(this, QStringLiteral("btnOK"), QStringLiteral("确定"));
    auto* btnCancle = dialogButton(this, QStringLiteral("btnCancle"), QStringLiteral("取消"));

    auto* range = new QGridLayout;
    range->addWidget(namedControl<QLabel>(this, QStringLiteral("Label1"), QStringLiteral("起始：")), 0, 0);
    range->addWidget(txtStartIndex, 0, 1);
    range->addWidget(namedControl<QLabel>(this, QStringLiteral("Label2"), QStringLiteral("结束：")), 1, 0);
    range->addWidget(txtEndIndex, 1, 1);
    range->addWidget(btnSetting, 2, 0, 1, 2);
    range->addWidget(btnNoSelect, 3, 0, 1, 2);
    range->setRowStretch(4, 1);
    range->addWidget(btnOK, 5, 0, 1, 2);
    range->addWidget(btnCancle, 6, 0, 1, 2);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(lstPageCount, 1);
    layout->addLayout(range);
    connect(btnSetting, &QPushButton::clicked, this, &frmPageArea::btnSetting_Click);
    connect(btnNoSelect, &QPushButton::clicked, this, &frmPageArea::btnNoSelect_Click);
    connect(btnOK, &QPushButton::clicked, this, &frmPageArea::btnOK_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmPageArea::btnCancle_Click);
}

void frmPageArea::InitFrom(int iPagesCount)
{
    // A negative count is treated as 0, which leaves an empty list and an end box of "0".
    pageCount_ = std::max(0, iPagesCount);
    lstPageCount->clear();
    for (int k = 1; k <= pageCount_; ++k) {
        lstPageCount->addItem(QString::number(k));
        lstPageCount->item(k - 1)->setSelected(true);
    }
    txtEndIndex->setText(QString::number(pageCount_));
}

// The clamps keep every loop index between 1 and the page count. If the start ends up above the
// end, nothing is selected. With 5 pages and entries "0" and "9", the boxes are reset to "1" and
// "5" and pages 1–5 are selected.
void frmPageArea::btnSetting_Click()
{
    long long s = rangeEntry(txtStartIndex->text());
    long long e = rangeEntry(txtEndIndex->text());
    if (s < 1) {
        txtStartIndex->setText(QStringLiteral("1"));
        s = 1;
    }
    if (e > pageCount_) {
        txtEndIndex->setText(QString::number(pageCount_));
        e = pageCount_;
    }
    lstPageCount->clearSelection();
    for (long long k = s; k <= e; ++k) lstPageCount->item(int(k) - 1)->setSelected(true);
}

void frmPageArea::btnNoSelect_Click() { lstPageCount->clearSelection(); }

// Pages come out in ascending order whatever the click order. OK with nothing selected still
// succeeds, with an empty list.
void frmPageArea::btnOK_Click()
{
    SelectPages.clear();
    for (int k = 1; k <= pageCount_; ++k)
        if (lstPageCount->item(k - 1)->isSelected()) SelectPages.append(k);
    IsSelectted = true;
    accept();
}

// Cancelling leaves SelectPages as it was.
void frmPageArea::btnCancle_Click()
{
    IsSelectted = false;
    reject();
}

}  // namespace kavo
