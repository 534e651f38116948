#pragma once
// The 22 program-wide letters of the scan screen's shortcuts, kept in section
// "kuaijiejian" of data.ini. The dialog frmKJJ_ScanMain edits them; the scan
// screen reads them at every key press and shows most of them in the captions
// of its image-operation buttons.
#include <QString>

namespace kavo {

// One letter: its key, default, name in the dialog's messages, and the caption
// prefix of the buttons that show it (empty: shown in no caption).
struct ScanShortcutRow {
    const char* key;
    const char* defaultLetter;
    const char* tag;
    const char* captionPrefix;
};

constexpr int kScanShortcutCount = 22;

// In the order of the dialog's boxes txt(0) .. txt(21).
enum ScanShortcut {
    ShortcutMovePage, ShortcutPrePage, ShortcutNextPage, ShortcutLeft90, ShortcutRight90, ShortcutRotate180,
    Shortcut1Rotate, ShortcutRotate1, ShortcutBackClear, ShortcutDespeckle, ShortcutAutoDeskew,
    ShortcutBlobRemoval, ShortcutAddBrightness, ShortcutBackground, ShortcutBackgroundAuto, ShortcutFont,
    ShortcutResize, ShortcutResizeA4, ShortcutResizeA3, ShortcutConverToBW, ShortcutImageEdit, ShortcutCancle,
};

extern const ScanShortcutRow kScanShortcutRows[kScanShortcutCount];

// The letters of the process, indexed by ScanShortcut.
QString& scanShortcut(int which);

// Reads one letter from the settings file (a missing or empty key is written
// back with its default) into the program-wide letter and returns it.
QString LoadScanShortcut(int which);

// Whether a key code answers to a letter: the code of its first character or
// of that character in lower case (the lower-case codes are those of keypad
// and function keys). An empty letter matches nothing.
bool letterMatches(const QString& letter, int keyCode);

}  // namespace kavo
