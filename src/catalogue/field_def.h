#pragma once
// clsFM: one active catalogue field definition, copied from its T_FMField row
// (a NULL column is the empty text).
#include <QString>

namespace kavo {

struct clsFM {
    QString FMField;  // "Field1" .. "Field11": the T_JNML_Auto column of its values
    QString FName;    // label and column header; "页数" marks the page count
    QString FTYPE;    // "字符", "数字" or "日期"
    QString FTJ1, FTJ2, FTJ3;  // rule parameters; checked only when FTJ3 is "是"
    QString FDValue;  // default text of the field's editor
};

// Catalogue fields: Field1 .. Field11, one workbook column each.
constexpr int kCatalogueColumns = 11;

inline const QString kPageCountFieldName = QStringLiteral("页数");

}  // namespace kavo
