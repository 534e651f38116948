/*
 * Matches a rule text against five fixed rule strings to build a document's base name, pads page
 * numbers to a mask, and joins the root, the optional batch and document folders, the base name,
 * the page digits and the extension into output paths. Each function depends only on its
 * arguments.
 */
#include "export/naming.h"

#include "foundation/core/files.h"
#include "foundation/core/numbers.h"

namespace kavo::orvend {

namespace {
const QString kRuleDoc = QStringLiteral("档案（件）名称");
const QString kRulePage = QStringLiteral("页码");
const QString kRuleDocPage = QStringLiteral("档案（件）名称 + 页码");
const QString kRuleBatchDoc = QStringLiteral("档案名称 + 档案（件）名称");
const QString kRuleBatchDocPage = QStringLiteral("档案名称 + 档案（件）名称 + 页码");
}  // namespace

const QStringList& allNamingRules()
{
    static const QStringList rules{kRuleDoc, kRulePage, kRuleDocPage, kRuleBatchDoc, kRuleBatchDocPage};
    return rules;
}

const QStringList& multiPageNamingRules()
{
    static const QStringList rules{kRuleDoc, kRuleBatchDoc};
    return rules;
}

QString AutoMakeNewDocumentName(const QString& rule, const QString& batchName, const QString& docName,
                                const QString& sp1, const QString& sp2)
{
    if (rule == kRuleDoc) return docName;
    if (rule == kRulePage) return QString();
    // With docName "A" and sp2 "-" the base is "A-". outputFilePath then appends the page digits,
    // giving for example "A-003.tif".
    if (rule == kRuleDocPage) return docName + sp2;
    if (rule == kRuleBatchDoc) return batchName + sp1 + docName;
    if (rule == kRuleBatchDocPage) return batchName + sp1 + docName + sp2;
    return QString();
}

std::optional<QString> pageNumberMask(const QString& digitsText)
{
    const std::optional<int16_t> digits = toInt16(leadingNumber(digitsText));
    if (!digits) return std::nullopt;
    // Digits 3 gives the mask "000". A count of 0 or less gives the empty mask, and
    // formatPageNumber then adds no padding.
    return *digits > 0 ? QString(*digits, u'0') : QString();
}

QString formatPageNumber(int page, const QString& mask)
{
    // rightJustified does not truncate here. Page 7 under "000" becomes "007", and page 1234 stays
    // "1234".
    return QString::number(page).rightJustified(mask.size(), u'0');
}

QString outputExtension(int saveFileType, bool onePerDocument)
{
    switch (saveFileType) {
    case kSaveTif: return QStringLiteral(".tif");
    case kSaveJpg: return onePerDocument ? QStringLiteral(".pdf") : QStringLiteral(".jpg");
    default: return QStringLiteral(".pdf");
    }
}

QString batchOutputFolder(const QString& savePath, bool createBatchFolder, const QString& batchId)
{
    // AddBackslash is applied to the root before the batch id is appended and again after it, so
    // every level ends with a separator.
    return createBatchFolder ? AddBackslash(AddBackslash(savePath) + batchId) : AddBackslash(savePath);
}

QString documentOutputFolder(const QString& batchFolder, bool createDocFolder, const QString& docName)
{
    return createDocFolder ? AddBackslash(AddBackslash(batchFolder) + docName) : AddBackslash(batchFolder);
}

QString outputFilePath(const QString& folder, const QString& baseName, int page, const QString& mask,
                       const QString& extension)
{
    QString path = AddBackslash(folder) + baseName;
    // Page 0, a whole-document file, adds no digits, so the name is just the base name plus the
    // extension.
    if (page > 0) path += formatPageNumber(page, mask);
    return path + extension;
}

}  // namespace kavo::orvend
