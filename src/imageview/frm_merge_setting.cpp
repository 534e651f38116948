/*
 * Builds the merge dialog: two page previews above a row with the two merge-way radio buttons and
 * one button for each side. InitFrom has to run before exec(). It clears the last answer and
 * enables a side's button only when that side has a file, so the first page cannot be merged with
 * a previous one. Pressing a side's button records the side in iMergeType and the way from
 * optType_0, then accepts.
 */
#include "imageview/frm_merge_setting.h"

#include "imageview/dialog_controls.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kavo {

frmMergeSetting::frmMergeSetting(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMergeSetting"));
    setWindowTitle(QStringLiteral("合并页"));
    ImagPrePage = pagePreview(this, QStringLiteral("ImagPrePage"));
    ImagNextPage = pagePreview(this, QStringLiteral("ImagNextPage"));
    auto* previews = new QHBoxLayout;
    previews->addWidget(ImagPrePage);
    previews->addWidget(ImagNextPage);

    optType_0 = namedControl<QRadioButton>(this, QStringLiteral("optType_0"), QStringLiteral("上下合并"));
    optType_1 = namedControl<QRadioButton>(this, QStringLiteral("optType_1"), QStringLiteral("左右合并"));
    // Up-down merging is the default each time the dialog is built.
    optType_0->setChecked(true);
    btnOpPre = dialogButton(this, QStringLiteral("btnOpPre"), QStringLiteral("合并前一页"));
    btnOpNext = dialogButton(this, QStringLiteral("btnOpNext"), QStringLiteral("合并后一页 "));
    auto* controls = new QHBoxLayout;
    controls->addWidget(namedControl<QLabel>(this, QStringLiteral("Label1"), QStringLiteral("合并方式：")));
    controls->addWidget(optType_0);
    controls->addWidget(optType_1);
    controls->addStretch();
    controls->addWidget(btnOpPre);
    controls->addWidget(btnOpNext);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(previews, 1);
    layout->addLayout(controls);
    connect(btnOpPre, &QPushButton::clicked, this, &frmMergeSetting::btnOpPre_Click);
    connect(btnOpNext, &QPushButton::clicked, this, &frmMergeSetting::btnOpNext_Click);
}

// Resets the answer so that a dialog closed by its close box reads as not successful, with
// iMergeType 0.
void frmMergeSetting::InitFrom(const QString& sPerPagePath, const QString& sNextPagePath)
{
    iMergeType = 0;
    IsSuccess = false;
    btnOpPre->setEnabled(false);
    btnOpNext->setEnabled(false);
    if (!sPerPagePath.isEmpty()) {
        ImagPrePage->setImageFile(sPerPagePath);
        ImagPrePage->FitToWindow(2);
        btnOpPre->setEnabled(true);
    }
    if (!sNextPagePath.isEmpty()) {
        ImagNextPage->setImageFile(sNextPagePath);
        ImagNextPage->FitToWindow(2);
        btnOpNext->setEnabled(true);
    }
}

// The radio buttons are read when a side's button is pressed, not when they are clicked.
void frmMergeSetting::btnOpPre_Click()
{
    IsSuccess = true;
    bUpDownMerge = optType_0->isChecked();
    iMergeType = -1;
    accept();
}

void frmMergeSetting::btnOpNext_Click()
{
    IsSuccess = true;
    bUpDownMerge = optType_0->isChecked();
    iMergeType = 1;
    accept();
}

}  // namespace kavo
