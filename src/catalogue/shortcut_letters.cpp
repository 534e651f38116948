/*
 * Keeps one set of catalogue shortcut letters per process and fills it from the settings file by
 * walking a table whose rows pair each letter's member with its key and default.
 */
#include "catalogue/shortcut_letters.h"

#include "foundation/core/app_context.h"
#include "foundation/core/settings.h"

namespace kavo {

CatalogueShortcuts& catalogueShortcuts()
{
    // A function-local static, built on the first call and shared by every later caller.
    static CatalogueShortcuts letters;
    return letters;
}

const CatalogueShortcutRow kCatalogueShortcutRows[6] = {
    {&CatalogueShortcuts::ShortcutInsert, "KJJ_Insert", "I", "插入：  ALT+"},
    {&CatalogueShortcuts::ShortcutEdit, "KJJ_Edit", "E", "编辑：  ALT+"},
    {&CatalogueShortcuts::ShortcutMove, "KJJ_Move", "M", "移动：  ALT+"},
    {&CatalogueShortcuts::ShortcutDelete, "KJJ_Delete", "D", "删除：  ALT+"},
    {&CatalogueShortcuts::ShortcutCommit, "KJJ_Commit", "C", "提交：  ALT+"},
    {&CatalogueShortcuts::ShortcutAdd, "KJJ_Add", "A", "添加：  ALT+"},
};

void LoadCatalogueShortcuts()
{
    // Each row's member pointer picks the field that receives the value read under its key.
    for (const auto& row : kCatalogueShortcutRows)
        catalogueShortcuts().*row.letter =
            ReadINI(app().IniPath, kShortcutSection, QLatin1String(row.key), QLatin1String(row.defaultLetter));
}

}  // namespace kavo
