#pragma once
// Symbolic links in a document: work that reads or writes a document's folder,
// its Doc.dat or its page files must not be led out of the folder it belongs
// to (the batch folder, the batch tree) by a link.
#include <QString>

namespace kavo {

// The first of the document's folder, its Doc.dat and its listed page files
// (of the batch in RootPath) that, links resolved, does not lie inside
// `within` (itself resolved); empty when none does. What does not exist yet
// lies where its name says; a Doc.dat that cannot be read is left to the caller.
QString DocumentPathLeaving(const QString& docName, const QString& within);

}  // namespace kavo
