#pragma once
// Every path of a batch, a document or a page file is built here from RootPath,
// and every page name comes from GeneratePageName.
#include <QString>

namespace kavo {

// A name that may become a folder or file name: not empty, not "." or "..",
// without "/", "\", NUL or control characters.
bool isUsableName(const QString& name);

// True when path lies strictly inside folder (after resolving "." and "..").
bool isInside(const QString& path, const QString& folder);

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

// "P" + MMddHHmmss + a counter of at least three digits that starts at 0 in
// each run. When folder is given, a name whose "<name>.tif" exists there is
// skipped, so a name never overwrites a page of an earlier run.
QString GeneratePageName(const QString& folder = QString());
// The same with "D" and a counter of its own.
QString GenerateDocumentID();
// Restarts both counters; for tests.
void resetNameCounters(long long pageCounter = 0, long long docCounter = 0);

}  // namespace kavo
