/*
 * A two-field dialog that asks for the text and the size of a stamp. OK checks the size box, then
 * fills TextString, TextSize and IsOK and accepts. A bad size keeps the dialog open with the box
 * selected, and cancel leaves the result fields as they were.
 */
#include "imageview/frm_draw_text_string.h"

#include "foundation/core/notifier.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace kavo {
namespace {

// Text sizes the stamp accepts, in points.
constexpr int kMinTextSize = 1;
// The range is checked after rounding, and every size in it fits the int16_t TextSize.
constexpr int kMaxTextSize = 1000;

}  // namespace

frmDrawTextString::frmDrawTextString(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDrawTextString"));
    setWindowTitle(QStringLiteral("填充文字"));
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("文字内容："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtString = new QLineEdit(this);
    txtString->setObjectName(QStringLiteral("txtString"));
    Label2 = new QLabel(QStringLiteral("文字大小："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    txtSize = new QLineEdit(QStringLiteral("50"), this);
    txtSize->setObjectName(QStringLiteral("txtSize"));
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtString, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(txtSize, 1, 1);
    auto* buttons = new QHBoxLayout;
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // As the default button, OK is pressed by Enter in either box.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(cmdOK, &QPushButton::clicked, this, &frmDrawTextString::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDrawTextString::cmdCancel_Click);
}

void frmDrawTextString::cmdOK_Click()
{
    // An empty size, or one that is no number in range, is refused and the
    // dialog stays open.
    bool ok = false;
    const double v = txtSize->text().trimmed().toDouble(&ok);
    // nearbyint rounds in the current rounding mode, by default to the nearest value with ties to
    // even: 12.5 gives 12 and 13.5 gives 14. A non-finite value becomes 0 and is refused.
    const double rounded = ok && std::isfinite(v) ? std::nearbyint(v) : 0.0;
    // Example: 0.4 rounds to 0 and is refused, 0.6 rounds to 1 and passes, and 1001 is refused.
    if (!ok || rounded < kMinTextSize || rounded > kMaxTextSize) {
        msgBox(QStringLiteral("文字大小必须是%1到%2之间的数字!").arg(kMinTextSize).arg(kMaxTextSize), MsgButtons::Ok,
               MsgIcon::Exclamation, windowTitle());
        txtSize->setFocus();
        txtSize->selectAll();
        return;
    }
    IsOK = true;
    // Empty text is accepted; only the size is checked.
    TextString = txtString->text().trimmed();
    TextSize = int16_t(rounded);
    accept();
}

void frmDrawTextString::cmdCancel_Click() { reject(); }

}  // namespace kavo
