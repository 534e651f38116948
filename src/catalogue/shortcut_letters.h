#pragma once
// The six program-wide letters of the catalogue window's Alt shortcuts, kept in
// section "kuaijiejian" of data.ini. The dialog frmKJJ edits them; the
// catalogue window reads them when it loads.
#include <QString>

namespace kavo {


struct CatalogueShortcuts {
    QString ShortcutInsert = QStringLiteral("I");
    QString ShortcutEdit = QStringLiteral("E");
    QString ShortcutMove = QStringLiteral("M");
    QString ShortcutDelete = QStringLiteral("D");
    QString ShortcutCommit = QStringLiteral("C");
    QString ShortcutAdd = QStringLiteral("A");
};

// The letters of the process.
CatalogueShortcuts& catalogueShortcuts();

inline const QString kShortcutSection = QStringLiteral("kuaijiejian");

// The six letters with their keys and defaults, in the order of the dialog's
// boxes (insert, edit, move, delete, commit, add).
struct CatalogueShortcutRow {
    QString CatalogueShortcuts::*letter;
    const char* key;
    const char* defaultLetter;
    const char* label;
};
extern const CatalogueShortcutRow kCatalogueShortcutRows[6];

// Reads the six letters from the settings file into catalogueShortcuts();
// a missing or empty key is written back with its default.
void LoadCatalogueShortcuts();

}  // namespace kavo
