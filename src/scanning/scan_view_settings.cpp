// ScanView's settings: section ScanView of data.ini (source names, numbers,
// scan options) and the scan-screen letters with the captions they give.
#include "scanning/scan_shortcuts.h"
#include "scanning/scan_view.h"
#include "scanning/scanner_kind.h"

#include "foundation/core/app_context.h"
#include "foundation/core/numbers.h"
#include "foundation/core/settings.h"

#include <QCheckBox>
#include <QLabel>

namespace kavo {

namespace {

const QString kSection = QStringLiteral("ScanView");

QString read(const QString& key, const QString& defaultValue)
{
    return ReadINI(app().IniPath, kSection, key, defaultValue);
}

// A whole number in the 16-bit range; anything else (a hand-edited value)
// gives the default, and the file keeps what it holds.
int16_t readInt16(const QString& key, int16_t defaultValue)
{
    bool ok = false;
    const int value = read(key, QString::number(defaultValue)).trimmed().toInt(&ok);
    return ok && fitsInt16(value) ? int16_t(value) : defaultValue;
}

void readCheck(QCheckBox* box, const QString& key, const QString& defaultValue)
{
    box->setChecked(read(key, defaultValue) == QLatin1String("1"));
}

bool writeCheck(QCheckBox* box, const QString& key)
{
    return WriteINI(app().IniPath, kSection, key, box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace

void ScanView::LoadSetting()
{
    PingBanScannerName = read(QStringLiteral("PingBanScannerName"), QString());
    lblCurrentScannerName[0]->setText(PingBanScannerName);
    GaoSuScannerName = read(QStringLiteral("GaoSuScannerName"), QString());
    lblCurrentScannerName[1]->setText(GaoSuScannerName);
    ScanPixel = readInt16(QStringLiteral("Pixel"), 200);
    ScanResolution = readInt16(QStringLiteral("Resolution"), 1);
    ScannerKind = readInt16(QStringLiteral("Duplex"), 1);
    readCheck(chkShowScanDlg, QStringLiteral("ShowScanner"), QStringLiteral("1"));
    readCheck(chkDeleteBlankPage, QStringLiteral("DelBlankPage"), QStringLiteral("0"));
    readCheck(chkBackClear, QStringLiteral("BackClear"), QStringLiteral("0"));
    readCheck(chkAutoDeskew, QStringLiteral("AutoDeskew"), QStringLiteral("0"));
    LoadSetting_KJJ();
}

bool ScanView::SaveSetting()
{
    // The first key the file does not take ends the save: the others would
    // fail alike (a full disk, the file held), each after its own wait.
    return writeCheck(chkShowScanDlg, QStringLiteral("ShowScanner")) &&
           writeCheck(chkDeleteBlankPage, QStringLiteral("DelBlankPage")) &&
           writeCheck(chkBackClear, QStringLiteral("BackClear")) &&
           writeCheck(chkAutoDeskew, QStringLiteral("AutoDeskew")) &&
           WriteINI(app().IniPath, kSection, QStringLiteral("PingBanScannerName"), PingBanScannerName) &&
           WriteINI(app().IniPath, kSection, QStringLiteral("GaoSuScannerName"), GaoSuScannerName);
}

void ScanView::LoadSetting_KJJ()
{
    for (int i = 0; i < kScanShortcutCount; ++i) LoadScanShortcut(i);
    renewCaptions();
}

}  // namespace kavo
