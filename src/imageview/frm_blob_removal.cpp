/*
 * A dialog of five radio buttons for where the binding holes lie, indices 0 to 4. OK records the
 * checked index in iSelectIndex and writes it to the settings file under Local/BlobRemoval; cancel
 * only clears IsSuccess. LoadBlobRemovalSetting reads the stored index back and checks its button,
 * but the constructor does not call it, so the dialog opens with the first button checked.
 */
#include "imageview/frm_blob_removal.h"

#include "foundation/core/app_context.h"
#include "foundation/core/numbers.h"
#include "foundation/core/settings.h"
#include "imageview/dialog_controls.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kavo {

namespace {
const QString kSection = QStringLiteral("Local");
const QString kKey = QStringLiteral("BlobRemoval");
}  // namespace

frmBlobRemoval::frmBlobRemoval(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBlobRemoval"));
    setWindowTitle(QStringLiteral("装书孔设置"));
    auto* frame = new QGroupBox(QStringLiteral("选择装书孔所在页面的位置"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* options = new QHBoxLayout(frame);
    const QString captions[5] = {QStringLiteral("全部"), QStringLiteral("左边"), QStringLiteral("右边"),
                                 QStringLiteral("顶部"), QStringLiteral("底部")};
    for (int i = 0; i < 5; ++i) {
        // Buttons are named optLocation_0 to optLocation_4; a button's index is also the value
        // stored in the settings file.
        optLocation[size_t(i)] =
            namedControl<QRadioButton>(frame, QStringLiteral("optLocation_%1").arg(i), captions[i]);
        options->addWidget(optLocation[size_t(i)]);
    }
    // The buttons share one parent and are exclusive, so one of them stays checked and OK always
    // finds an index to save.
    optLocation[0]->setChecked(true);
    auto* btnOK = dialogButton(this, QStringLiteral("btnOK"), QStringLiteral("确定"));
    auto* btnCancle = dialogButton(this, QStringLiteral("btnCancle"), QStringLiteral("取消"));
    auto* buttons = buttonRow({btnOK, btnCancle});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &frmBlobRemoval::btnOK_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmBlobRemoval::btnCancle_Click);
}

void frmBlobRemoval::btnOK_Click()
{
    IsSuccess = true;
    for (int i = 0; i < 5; ++i) {
        if (optLocation[size_t(i)]->isChecked()) {
            iSelectIndex = int16_t(i);
            SaveBlobRemovalSetting();
            break;
        }
    }
    accept();
}

void frmBlobRemoval::btnCancle_Click()
{
    IsSuccess = false;
    reject();
}

void frmBlobRemoval::SaveBlobRemovalSetting()
{
    // Stored as decimal text, such as "3".
    WriteINI(app().IniPath, kSection, kKey, QString::number(iSelectIndex));
}

void frmBlobRemoval::LoadBlobRemovalSetting()
{
    // The default "0" is used when the key is absent; only the leading number of the stored text
    // counts.
    const auto stored = toInt16(leadingNumber(ReadINI(app().IniPath, kSection, kKey, QStringLiteral("0"))));
    // Anything that is not a whole number from 0 to 4 falls back to 0, so optLocation is never
    // indexed out of range: "7" or "abc" checks the first button.
    iSelectIndex = stored && *stored >= 0 && *stored <= 4 ? *stored : 0;
    optLocation[size_t(iSelectIndex)]->setChecked(true);
}

}  // namespace kavo
