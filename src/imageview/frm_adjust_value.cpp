/*
 * A slider dialog that previews one of three adjustments of a hidden source viewer on a visible
 * preview viewer. InitForm picks the mode, sets the slider's range and draws the first preview.
 * Each slider change copies the source into the preview and applies the mode's operation through
 * preview(). OK stores a copy of the preview and the slider value, and done empties both viewers
 * whatever the result.
 */
#include "imageview/frm_adjust_value.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "imageview/dialog_controls.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QVBoxLayout>

#include <exception>

namespace kavo {

namespace {

QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

void emptyControl(imaging::ImageControl& c)
{
    // Clears the file name, redraws, then sets an empty picture, so the control is left holding no
    // page.
    c.setImageFile(QString());
    c.Refresh();
    c.setPicture(imaging::Image());
}

}  // namespace

frmAdjustValue::frmAdjustValue(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAdjustValue"));
    setWindowTitle(QStringLiteral("调整"));
    // Never shown: it keeps the page the caller puts in, so each preview starts from the unchanged
    // page.
    ImgSource = pagePreview(this, QStringLiteral("ImgSource"));
    ImgSource->hide();
    Img = pagePreview(this, QStringLiteral("Img"));
    SValue = new QSlider(Qt::Horizontal, this);
    SValue->setObjectName(QStringLiteral("SValue"));
    auto* cmdOK = dialogButton(this, QStringLiteral("cmdOK"), QStringLiteral("确定"));
    auto* cmdCancel = dialogButton(this, QStringLiteral("cmdCancel"), QStringLiteral("取消"));

    auto* value = new QHBoxLayout;
    value->addWidget(namedControl<QLabel>(this, QStringLiteral("Label1"), QStringLiteral("调整值：")));
    value->addWidget(SValue, 1);
    auto* buttons = buttonRow({cmdOK, cmdCancel});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(value);
    layout->addWidget(Img, 1);
    layout->addLayout(buttons);
    connect(SValue, &QSlider::valueChanged, this, &frmAdjustValue::SValue_Change);
    connect(cmdOK, &QPushButton::clicked, this, &frmAdjustValue::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAdjustValue::cmdCancel_Click);
}

void frmAdjustValue::InitForm(int16_t iAdjustType)
{
    struct Mode {
        QString caption;
        int minimum, maximum, start;
    };
    try {
        // The mode is stored even when out of range; the slider then keeps its defaults, and
        // SValue_Change does nothing because its switch has no case for it.
        AdjustMode = iAdjustType;
        if (iAdjustType < 1 || iAdjustType > 3) return;
        // Indexed by mode minus one. Modes 1 and 2 run from -100 to 100 and start at 1; mode 3
        // runs from 1 to 255 and starts at 170, which AdjustFontBlack passes on as 1.7.
        static const Mode modes[3] = {{QStringLiteral("调整背景"), -100, 100, 1},
                                      {QStringLiteral("调整亮度"), -100, 100, 1},
                                      {QStringLiteral("调整文字深浅"), 1, 255, 170}};
        const Mode& m = modes[iAdjustType - 1];
        setWindowTitle(m.caption);
        {
            // Blocks valueChanged while range and value are set. The preview is then built once,
            // by the explicit call below, rather than once for each setter that moves the value.
            const QSignalBlocker quiet(SValue);
            SValue->setMinimum(m.minimum);
            SValue->setMaximum(m.maximum);
            SValue->setValue(m.start);
        }
        // The preview shows the start value from the moment the dialog opens.
        SValue_Change();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("初始化窗体时失败 [错误-") + describe(e) + QStringLiteral("]"));
    }
}

void frmAdjustValue::SValue_Change()
{
    // Without a source image there is nothing to preview.
    if (!ImgSource->hasImage()) return;
    switch (AdjustMode) {
    case 1: AdjustContrast(); break;
    case 2: AdjustBrightness(); break;
    case 3: AdjustFontBlack(); break;
    default: break;
    }
}

// Shared body of the three adjustments: routine names the log entry, and failure starts the
// message shown to the operator.
void frmAdjustValue::preview(const char* routine, const QString& failure, const std::function<void()>& apply)
{
    WaitCursor wait;
    try {
        // Each preview starts from a fresh copy of the source, so effects never pile up: moving
        // the slider from 10 to 20 gives the effect of 20, not 30.
        Img->sethDIB(ImgSource->CopyDIB());
        apply();
        Img->FitToWindow(2);
    } catch (const std::exception& e) {
        // A failed adjustment is logged and shown; the preview keeps whatever the copy and the
        // operation left in it.
        WriteLog(QString::fromLatin1(routine) + QStringLiteral("-Err:") + describe(e), QStringLiteral("frmAdjustValue"));
        msgBox(failure + describe(e), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("错误"));
    }
}

void frmAdjustValue::AdjustContrast()
{
    preview("AdjustContrast", QStringLiteral("调整背景出错,错误："),
            [this] { Img->ChangeContrast(int16_t(SValue->value())); });
}

void frmAdjustValue::AdjustBrightness()
{
    preview("AdjustBrightness", QStringLiteral("调整亮度出错,错误："),
            [this] { Img->ChangeBrightness(int16_t(SValue->value())); });
}

void frmAdjustValue::AdjustFontBlack()
{
    preview("AdjustFontBlack", QStringLiteral("调整字体深浅出错,错误："),
            [this] { Img->ChangeTextDarkness(float(SValue->value()) / 100.0f); });
}

void frmAdjustValue::cmdOK_Click()
{
    try {
        // The results change together, and only once the copy is taken.
        imaging::Image copy = Img->CopyDIB();
        AdjusttedHDIB = std::move(copy);
        // The value is taken from the slider as it stands at OK, which is the value the preview
        // last showed.
        AdjustValue = int16_t(SValue->value());
        bAdjustted = true;
        accept();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("保存调整结果时失败 [错误-") + describe(e) + QStringLiteral("]"));
    }
}

void frmAdjustValue::cmdCancel_Click()
{
    // Only the flag is reset; AdjustValue and AdjusttedHDIB keep what an earlier OK left in them.
    bAdjustted = false;
    reject();
}

void frmAdjustValue::done(int result)
{
    // QDialog::done ends exec first, then both viewers are emptied after OK, cancel and the close
    // box alike. Callers must read the result from AdjusttedHDIB, a separate copy, and not from
    // Img.
    QDialog::done(result);
    emptyControl(*ImgSource);
    emptyControl(*Img);
}

}  // namespace kavo
