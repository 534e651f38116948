#pragma once
// Every path of a batch, a document or a page file is built here from RootPath,
// and every page name comes from GeneratePageName.
#include <QString>

namespace kavo {

// The name check of archive numbers and document names, which become folder
// names: not empty, not beginning with "." (hidden on Linux, and the import's
// work folders are named so), without "/", "\", NUL or control characters,
// and at most 255 bytes in UTF-8 (the longest folder name).
bool isUsableName(const QString& name);
// A name for a file inside a folder: as above, but a leading "." is allowed
// (not "." or "..").
bool isUsableFileName(const QString& name);
// The longest file or folder name, in bytes of UTF-8.
constexpr int kMaxNameBytes = 255;

// True when path lies strictly inside folder (after resolving "." and "..").
bool isInside(const QString& path, const QString& folder);
// The absolute path with links and "." / ".." resolved as far as it exists;
// a part that does not exist yet is appended as written.
QString resolvedPath(const QString& path);
// True when the folder or any part of it below root is a link (root itself,
// chosen by the operator, may be one).
bool hasLinkBelow(const QString& folder, const QString& root);
// True when path, links resolved, does not lie inside `within` (itself
// resolved). A path named inside `within` without a link below it is decided
// by its name alone.
bool liesOutside(const QString& path, const QString& within);

// RootPath + "/" + name + "/". Empty (and a log line) when RootPath is empty or
// the name is not usable.
QString GetDocumentFolder(const QString& docName);
// RootPath + "/" + doc + "/" + page + ".tif"; empty on the same faults.
QString GetPageImagePath(const QString& docName, const QString& pageName);
// RootPath + "/" + doc + "/Doc.dat"; empty on the same faults.
QString GetDocDatPath(const QString& docName);
// The part of RootPath after its last "/"; empty when RootPath is empty or ends with "/".
QString GetCurrentBatchID();
// BatchsPath + "/" + batchId; empty when the batch ID is not usable.
QString GetBatchFolder(const QString& batchId);
// RootPath + "/." + docName + suffix + "/": a work folder beside a document
// (an import builds ".<name>.new" and sets the old one aside as
// ".<name>.old"). The name check refuses such names, so a work folder can
// never be a document. Empty on the faults of GetDocumentFolder.
QString GetDocumentWorkFolder(const QString& docName, const QString& suffix);

// "P" + MMddHHmmss + a counter of at least three digits that starts at 0 in
// each run. When folder is given, a name whose "<name>.tif" exists there is
// skipped, so a name never overwrites a page of an earlier run.
QString GeneratePageName(const QString& folder = QString());
// The same with "D" and a counter of its own.
QString GenerateDocumentID();
// Restarts both counters; for tests.
void resetNameCounters(long long pageCounter = 0, long long docCounter = 0);

}  // namespace kavo
