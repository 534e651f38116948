// Naming rules, page digits, extensions and output paths of the export.
#include "export/naming.h"

#include <gtest/gtest.h>

namespace kavo::orvend {
namespace {

// Every rule runs with batch "B001", document "D01", name joint "-" and page joint "_". A rule
// that ends in the page part keeps the page joint at the end, so "D01_" and "B001-D01_" wait for
// digits to follow. The page-only rule, an empty rule and the batch-only rule all give an empty
// base name.
TEST(ExportNaming, BaseNameOfEveryRule)
{
    struct Case {
        QString rule, expected;
    } cases[] = {
        {QStringLiteral("档案（件）名称"), QStringLiteral("D01")},
        {QStringLiteral("页码"), QString()},
        {QStringLiteral("档案（件）名称 + 页码"), QStringLiteral("D01_")},
        {QStringLiteral("档案名称 + 档案（件）名称"), QStringLiteral("B001-D01")},
        {QStringLiteral("档案名称 + 档案（件）名称 + 页码"), QStringLiteral("B001-D01_")},
        {QString(), QString()},
        {QStringLiteral("档案名称"), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoMakeNewDocumentName(c.rule, QStringLiteral("B001"), QStringLiteral("D01"), QStringLiteral("-"),
                                          QStringLiteral("_")),
                  c.expected)
            << c.rule.toStdString();
    // Only the first and fourth of the five listed rules count as multi-page rules.
    EXPECT_EQ(allNamingRules().size(), 5);
    EXPECT_EQ(multiPageNamingRules(), (QStringList{allNamingRules()[0], allNamingRules()[3]}));
}

// Zeros pad a page up to the digit count but never cut it, so "3" with page 1000 stays "1000".
// "0", "-2" and "abc" pad nothing. A leading blank and trailing letters are skipped, as " 4x"
// gives four digits. "2.5" gives two digits and "3.5" four, so a half rounds to the even count.
TEST(ExportNaming, PageNumberMaskAndDigits)
{
    struct Case {
        const char* digitsText;
        int page;
        const char* expected;
    } cases[] = {
        {"3", 1, "001"},     {"3", 1000, "1000"}, {"2", 12, "12"},  {"2", 123, "123"}, {"0", 7, "7"},
        {"abc", 7, "7"},     {"2.5", 1, "01"},    {"3.5", 1, "0001"}, {" 4x", 5, "0005"}, {"-2", 3, "3"},
    };
    for (const Case& c : cases) {
        const std::optional<QString> mask = pageNumberMask(QString::fromUtf8(c.digitsText));
        ASSERT_TRUE(mask.has_value()) << c.digitsText;
        EXPECT_EQ(formatPageNumber(c.page, *mask), QString::fromUtf8(c.expected)) << c.digitsText << " " << c.page;
    }
    // Too large or too negative a count gives no mask at all, instead of a padded number.
    EXPECT_FALSE(pageNumberMask(QStringLiteral("40000")).has_value());
    EXPECT_FALSE(pageNumberMask(QStringLiteral("-32769")).has_value());
}

// TIFF stays ".tif" whatever the flag. JPEG turns into ".pdf" when the flag is set. PDF and the
// unknown code 7 both give ".pdf".
TEST(ExportNaming, OutputPaths)
{
    EXPECT_EQ(outputExtension(kSaveTif, false), QStringLiteral(".tif"));
    EXPECT_EQ(outputExtension(kSaveTif, true), QStringLiteral(".tif"));
    EXPECT_EQ(outputExtension(kSaveJpg, false), QStringLiteral(".jpg"));
    EXPECT_EQ(outputExtension(kSaveJpg, true), QStringLiteral(".pdf"));
    EXPECT_EQ(outputExtension(kSavePdf, false), QStringLiteral(".pdf"));
    EXPECT_EQ(outputExtension(7, false), QStringLiteral(".pdf"));

    // With its flag set, the batch name is added as a subfolder ending in a slash. Without it, the
    // folder only gets its trailing slash: "/out" becomes "/out/".
    const QString out = batchOutputFolder(QStringLiteral("/out/"), true, QStringLiteral("B001"));
    EXPECT_EQ(out, QStringLiteral("/out/B001/"));
    EXPECT_EQ(batchOutputFolder(QStringLiteral("/out"), false, QStringLiteral("B001")), QStringLiteral("/out/"));
    const QString doc = documentOutputFolder(out, true, QStringLiteral("D01"));
    EXPECT_EQ(doc, QStringLiteral("/out/B001/D01/"));
    EXPECT_EQ(documentOutputFolder(out, false, QStringLiteral("D01")), out);

    // Rule 4 with "-" as both joints gives the base "B001-D01-". Page 2 under the three-digit mask
    // becomes "002", and the folder "/out" gains its slash in the result.
    const QString mask = *pageNumberMask(QStringLiteral("3"));
    const QString base = AutoMakeNewDocumentName(allNamingRules()[4], QStringLiteral("B001"), QStringLiteral("D01"),
                                                 QStringLiteral("-"), QStringLiteral("-"));
    EXPECT_EQ(outputFilePath(QStringLiteral("/out"), base, 2, mask, QStringLiteral(".tif")),
              QStringLiteral("/out/B001-D01-002.tif"));
    // The document rule puts the digits right behind the name; no rule leaves the digits alone.
    EXPECT_EQ(outputFilePath(QStringLiteral("/out/"), QStringLiteral("D01"), 1, mask, QStringLiteral(".tif")),
              QStringLiteral("/out/D01001.tif"));
    EXPECT_EQ(outputFilePath(QStringLiteral("/out/"), QString(), 1, mask, QStringLiteral(".tif")),
              QStringLiteral("/out/001.tif"));
    // One file per document: no digits, and with no rule the extension alone.
    EXPECT_EQ(outputFilePath(QStringLiteral("/out/"), QString(), 0, mask, QStringLiteral(".tif")),
              QStringLiteral("/out/.tif"));
}

}  // namespace
}  // namespace kavo::orvend
