/*
 * Holds the default table of scan-screen shortcut letters and a process-wide array of current
 * letters that starts out filled from those defaults. LoadScanShortcut replaces one entry with the
 * value read from the settings file, and letterMatches tests a key code against the first
 * character of an entry.
 */
#include "scanning/scan_shortcuts.h"

#include "foundation/core/app_context.h"
#include "foundation/core/settings.h"

#include <array>

namespace kavo {

// Row order must follow the ScanShortcut enum, because scanShortcut and LoadScanShortcut index
// this table and the letter array with the same number.
const ScanShortcutRow kScanShortcutRows[kScanShortcutCount] = {
    {"KJJ_MovePage", "M", "目录（件）内移动页", ""},
    {"KJJ_PrePage", ",", "上一页", ""},
    {"KJJ_NextPage", ".", "下一页", ""},
    {"KJJ_Left90", "Q", "向左90", "向左90["},
    {"KJJ_Right90", "W", "向右90", "向右90["},
    {"KJJ_Rotate180", "E", "上下反转", "上下反转["},
    {"KJJ_1Rotate", "R", "左调1度", "左调1度["},
    {"KJJ_Rotate1", "T", "右调1度", "右调1度["},
    {"KJJ_BackClear", "Z", "去黑边", "去黑边["},
    {"KJJ_Despeckle", "X", "去脏点", "去脏点["},
    {"KJJ_AutoDeskew", "C", "去歪斜", "去歪斜["},
    {"KJJ_BlobRemoval", "V", "去装订孔", "去装订孔["},
    {"KJJ_AddBrightness", "B", "亮度", "亮度["},
    {"KJJ_Background", "A", "调背景", "调背景["},
    {"KJJ_BackgroundAuto", "D", "淡化背景", "淡化背景["},
    {"KJJ_Font", "F", "文字调整", "文字调整["},
    {"KJJ_Resize", "J", "修改边距", "修改边距["},
    {"KJJ_ResizeA4", "K", "A4尺寸", "A4尺寸["},
    {"KJJ_ResizeA3", "Y", "A3尺寸", "A3尺寸["},
    {"KJJ_ConverToBW", "N", "黑白", "黑白["},
    {"KJJ_ImageEdit", "P", "高级抠图", "高级抠图["},
    {"KJJ_Cancle", "H", "撤消上一步处理", "撤消上一步处理["},
};

QString& scanShortcut(int which)
{
    // Built once, on the first call, from the defaults, so the letters can be used before any
    // LoadScanShortcut. Callers get a reference and may assign through it; which must lie in
    // 0..21.
    static std::array<QString, kScanShortcutCount> letters = [] {
        std::array<QString, kScanShortcutCount> a;
        for (int i = 0; i < kScanShortcutCount; ++i) a[size_t(i)] = QString::fromUtf8(kScanShortcutRows[i].defaultLetter);
        return a;
    }();
    return letters[size_t(which)];
}

QString LoadScanShortcut(int which)
{
    const ScanShortcutRow& row = kScanShortcutRows[which];
    // Stores the read value in the program-wide letter and returns that same value, so key presses
    // made later see what the caller saw.
    return scanShortcut(which) = ReadINI(app().IniPath, QStringLiteral("kuaijiejian"), QLatin1String(row.key),
                                         QString::fromUtf8(row.defaultLetter));
}

bool letterMatches(const QString& letter, int keyCode)
{
    if (letter.isEmpty() || keyCode == 0) return false;
    const QChar first = letter.at(0);
    // Example: letter "Q" matches key code 81 (its own code) and 113 (its lower-case code).
    return keyCode == first.unicode() || keyCode == first.toLower().unicode();
}

}  // namespace kavo
