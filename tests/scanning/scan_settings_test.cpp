// The scan screen's settings: defaults written to a fresh data.ini, the
// check-box rule, hand-edited values, the round trip, and the captions the
// shortcut letters give.
#include "scan_screen_fixture.h"

#include "scanning/scanner_kind.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace kavo;
using namespace kavo::test;

namespace {
using ScanSettings = ScanScreenFixture;
// Sections of data.ini: kView holds the screen's options and scanner names, kKeys the KJJ_
// shortcut letters.
const QString kView = QStringLiteral("ScanView");
const QString kKeys = QStringLiteral("kuaijiejian");
}  // namespace

TEST_F(ScanSettings, FirstLoadWritesEveryDefaultAndShowsTheDefaultLetters)
{
    // No data.ini exists yet, so every value LoadSetting reads is a default, and each is written
    // back.
    ASSERT_FALSE(QFile::exists(app().IniPath));
    view->LoadSetting();
    EXPECT_TRUE(view->chkShowScanDlg->isChecked());
    for (QCheckBox* c : {view->chkDeleteBlankPage, view->chkBackClear, view->chkAutoDeskew}) EXPECT_FALSE(c->isChecked());
    EXPECT_TRUE(view->lblCurrentScannerName[0]->text().isEmpty());
    EXPECT_TRUE(view->lblCurrentScannerName[1]->text().isEmpty());
    EXPECT_EQ(view->ScanPixel, 200);
    EXPECT_EQ(view->ScanResolution, 1);
    EXPECT_EQ(ScannerKind, 1);

    // The raw text is searched for key= so that keys with empty values, such as the two scanner
    // names, still count as written.
    const QString file = readText(app().IniPath);
    for (const char* key : {"PingBanScannerName", "GaoSuScannerName", "Pixel", "Resolution", "Duplex", "ShowScanner",
                            "DelBlankPage", "BackClear", "AutoDeskew"})
        EXPECT_TRUE(file.contains(QLatin1String(key) + QLatin1Char('='))) << key;
    const std::pair<const char*, const char*> letters[] = {
        {"KJJ_MovePage", "M"}, {"KJJ_PrePage", ","},   {"KJJ_NextPage", "."},       {"KJJ_Left90", "Q"},
        {"KJJ_Right90", "W"},  {"KJJ_Rotate180", "E"}, {"KJJ_1Rotate", "R"},        {"KJJ_Rotate1", "T"},
        {"KJJ_BackClear", "Z"}, {"KJJ_Despeckle", "X"}, {"KJJ_AutoDeskew", "C"},    {"KJJ_BlobRemoval", "V"},
        {"KJJ_AddBrightness", "B"}, {"KJJ_Background", "A"}, {"KJJ_BackgroundAuto", "D"}, {"KJJ_Font", "F"},
        {"KJJ_Resize", "J"},   {"KJJ_ResizeA4", "K"},  {"KJJ_ResizeA3", "Y"},       {"KJJ_ConverToBW", "N"},
        {"KJJ_ImageEdit", "P"}, {"KJJ_Cancle", "H"}};
    for (const auto& [key, letter] : letters) {
        EXPECT_TRUE(file.contains(QLatin1String(key) + QLatin1Char('=') + QLatin1String(letter))) << key;
    }
    EXPECT_EQ(ini(kView, QStringLiteral("Pixel")), QStringLiteral("200"));
    EXPECT_EQ(ini(kView, QStringLiteral("ShowScanner")), QStringLiteral("1"));
    EXPECT_EQ(ini(kView, QStringLiteral("BackClear")), QStringLiteral("0"));

    // Operation buttons show their letter in brackets, the same on a button and its B_ twin; the
    // ESC and space captions name fixed keys, and split and merge carry no letter.
    const std::pair<const char*, const char*> captions[] = {
        {"btnLeft90", "向左90[Q]"},          {"btnB_Left90", "向左90[Q]"},     {"btnCancle", "撤消上一步处理[H]"},
        {"btnBackground2", "淡化背景[D]"},   {"btnResize", "修改边距[J]"},     {"cmdImageEdit", "高级抠图[P]"},
        {"btnB_ConverToBW", "黑白[N]"},       {"btnESC", "撤消所有处理[ESC]"}, {"btnSaveGotoNextPage", "保存并下一页[空格]"},
        {"btnSplitPage", "分割（拆分）页"}, {"btnMergePage", "合并（拼接）页"}};
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(view->operationButton(QLatin1String(name))->text(), QString::fromUtf8(caption)) << name;
}

TEST_F(ScanSettings, HandEditedValuesAndTheRoundTrip)
{
    const std::pair<const char*, const char*> stored[] = {
        {"DelBlankPage", "2"}, {"BackClear", "true"}, {"AutoDeskew", "1"}, {"ShowScanner", "0"},
        {"Pixel", "abc"},      {"Resolution", "70000"}, {"Duplex", " 0 "}, {"PingBanScannerName", "flat"}};
    // The hand edits go straight into data.ini before the screen loads them.
    for (const auto& [key, value] : stored) WriteINI(app().IniPath, kView, QLatin1String(key), QLatin1String(value));
    WriteINI(app().IniPath, kKeys, QStringLiteral("KJJ_Font"), QString());
    WriteINI(app().IniPath, kKeys, QStringLiteral("KJJ_Left90"), QStringLiteral("QQ"));
    // Checked before loading to show later that this option is not stored: a new screen starts
    // with it unchecked.
    view->chkLeft90->setChecked(true);
    view->LoadSetting();

    EXPECT_FALSE(view->chkDeleteBlankPage->isChecked());  // only "1" checks
    EXPECT_FALSE(view->chkBackClear->isChecked());
    EXPECT_TRUE(view->chkAutoDeskew->isChecked());
    EXPECT_FALSE(view->chkShowScanDlg->isChecked());
    // Numbers that are not 16-bit whole numbers fall back to their defaults;
    // the file keeps what the operator wrote.
    EXPECT_EQ(view->ScanPixel, 200);
    // 70000 is above 65535, so Resolution falls back to 1 just as the non-numeric Pixel falls back
    // to 200.
    EXPECT_EQ(view->ScanResolution, 1);
    // ScannerKind reads 0 against its default 1, which the spaced " 0 " for Duplex gives: spaces
    // around a number do not make it fall back.
    EXPECT_EQ(ScannerKind, 0);
    EXPECT_EQ(ini(kView, QStringLiteral("Pixel")), QStringLiteral("abc"));
    EXPECT_EQ(view->lblCurrentScannerName[0]->text(), QStringLiteral("flat"));
    EXPECT_EQ(view->PingBanScannerName, QStringLiteral("flat"));
    // An empty letter comes back as its default, written back; a long one shows whole.
    EXPECT_EQ(ini(kKeys, QStringLiteral("KJJ_Font")), QStringLiteral("F"));
    // The restored letter reaches both the main and the B_ button.
    EXPECT_EQ(view->operationButton(QStringLiteral("btnFont"))->text(), QStringLiteral("文字调整[F]"));
    EXPECT_EQ(view->operationButton(QStringLiteral("btnB_Font"))->text(), QStringLiteral("文字调整[F]"));
    EXPECT_EQ(view->operationButton(QStringLiteral("btnB_Left90"))->text(), QStringLiteral("向左90[QQ]"));

    view->chkBackClear->setChecked(true);
    view->chkAutoDeskew->setChecked(false);
    view->GaoSuScannerName = QStringLiteral("feeder");
    // Saving writes booleans as 1 or 0: DelBlankPage, read from "2" as unchecked, is stored as 0.
    view->SaveSetting();
    EXPECT_EQ(ini(kView, QStringLiteral("BackClear")), QStringLiteral("1"));
    EXPECT_EQ(ini(kView, QStringLiteral("AutoDeskew")), QStringLiteral("0"));
    EXPECT_EQ(ini(kView, QStringLiteral("DelBlankPage")), QStringLiteral("0"));
    EXPECT_EQ(ini(kView, QStringLiteral("GaoSuScannerName")), QStringLiteral("feeder"));

    // A new screen: the kept options come back, the two others start unchecked.
    view = std::make_unique<ScanView>(nullptr, backend);
    view->LoadSetting();
    EXPECT_TRUE(view->chkBackClear->isChecked());
    EXPECT_FALSE(view->chkLeft90->isChecked());
    EXPECT_FALSE(view->chkSplitPage->isChecked());
    EXPECT_EQ(view->lblCurrentScannerName[1]->text(), QStringLiteral("feeder"));
}
