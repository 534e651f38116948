#pragma once
// Naming rules and output paths of the export: which base name a document's
// files get, how page numbers are written, and where the files go.
#include <QString>
#include <QStringList>
#include <optional>

namespace kavo::orvend {

// SaveFileType values of the format options.
enum SaveFileTypeCode : int { kSaveTif = 0, kSaveJpg = 1, kSavePdf = 2 };

// The five naming rules in the order of the rule list.
const QStringList& allNamingRules();
// The two rules the list offers while one multi-page file per document is chosen.
const QStringList& multiPageNamingRules();

// The output base name of a document under a rule; any other rule (none
// chosen included) gives the empty name. The words "页码" in a rule only add
// the page separator: the page digits follow in every per-page file name.
QString AutoMakeNewDocumentName(const QString& rule, const QString& batchName, const QString& docName,
                                const QString& sp1, const QString& sp2);

// The page-number mask of a run from the digits text: its leading number,
// rounded half to even, as that many "0" characters (empty for 0 or less).
// nullopt when the number does not fit a 16-bit integer.
std::optional<QString> pageNumberMask(const QString& digitsText);

// A page number under a mask: at least as many digits as the mask has zeros,
// with leading zeros, and every digit the number needs.
QString formatPageNumber(int page, const QString& mask);

// File extension of an export. One file per document in JPG format is a PDF
// file and is named so: a ".jpg" file always holds a single JPEG image.
QString outputExtension(int saveFileType, bool onePerDocument);

// The folder a document's files go to: root, then the batch folder and the
// document folder when chosen, with a closing "/".
QString batchOutputFolder(const QString& savePath, bool createBatchFolder, const QString& batchId);
QString documentOutputFolder(const QString& batchFolder, bool createDocFolder, const QString& docName);

// Full path of one output file: folder + base name + page digits (per-page
// files only; page 0 means none) + extension.
QString outputFilePath(const QString& folder, const QString& baseName, int page, const QString& mask,
                       const QString& extension);

}  // namespace kavo::orvend
