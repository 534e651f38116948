#pragma once
// One document of the batch in work: the folder RootPath/<name>/ with one page
// file per page and the page list file Doc.dat, which fixes the page order.
// The list changes in memory only; SaveDocument writes Doc.dat.
//
// Doc.dat holds every page name followed by "$" (UTF-8, no line breaks, no
// byte-order mark): pages P1 and P2 are the six bytes "P1$P2$"; an empty list
// is an empty file, which LoadDocument refuses.
//
// Every member reports its own failure with a log line of source "Document"
// ("<member>-<error>") and returns false, or an empty text for GetPage and
// RemovePageForName. Page numbers run from 1 to PageCount, at most 32767.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kavo {

class Document {
public:
    // The largest number of pages: page numbers are 16-bit.
    static constexpr int kMaxPages = 32767;

    // Makes this object the document of that name and reads its Doc.dat.
    // The name is kept even when the load fails; the list is then empty.
    // Loaded for writing, the temporary files that a killed save left in the
    // document folder are removed first; a reader (the export) leaves the
    // folder untouched.
    bool LoadDocument(const QString& sDocName, bool forWriting = true);
    // As LoadDocument, but a Doc.dat that lists no page (the split leaves an
    // entry without pages so) is a document of 0 pages: true, no log line.
    // A missing or unreadable list still fails. For the workspace, which
    // counts and fills its entries.
    bool LoadPageList(const QString& sDocName, bool forWriting = true);
    // Makes this object a new, empty document of that name; creates neither
    // the folder nor Doc.dat.
    bool CreateDocument(const QString& sDocName);
    // Writes the list to Doc.dat of the document folder, which must exist. The
    // file is replaced atomically: a crash at any moment leaves the old or the
    // new list, whole. With a folder given, Doc.dat goes there instead (an
    // import builds a document in a work folder beside the old one).
    // Without durability the list is not flushed to disk: a caller that writes
    // many lists flushes them at once afterwards.
    bool SaveDocument(const QString& folder = QString(), bool durable = true);

    // The page name at 1-based position; empty outside 1..PageCount, silently.
    QString GetPage(int iPageIndex) const;
    // -1 (any negative value) or an empty list appends; 1..PageCount inserts
    // before that page; 0 or a position above the count fails.
    bool AddPage(const QString& sPageName, int iInsertTo = -1);
    // Moves page s before page b: b == s changes nothing, b == s + 1 exchanges
    // the two pages, b > s + 1 puts page s at b - 1, b < s puts it at b. Both
    // positions must lie in 1..PageCount; a failure leaves the list as it was.
    bool MovePage(int iSourcePageNum, int iInsertBefore);
    bool RemovePage(int iPageIndex);
    // Removes every entry equal to the name (case-sensitive); "True", or an
    // empty text on error.
    QString RemovePageForName(const QString& sPageName);

    // True when the list names the page at any position. A damaged list can
    // name one page file twice: a page's file may go only once no entry names it.
    bool ListsPage(const QString& sPageName) const { return mPages.contains(sPageName); }

    int PageCount() const { return int(mPages.size()); }
    QString DocName() const { return mDocName; }

private:
    bool load(const QString& sDocName, bool forWriting, bool emptyIsNoPages);

    QString mDocName;
    QString mDocPath;  // document folder with a trailing "/"; empty until loaded or created
    QStringList mPages;
};

using DocumentPtr = std::shared_ptr<Document>;

namespace detail {
// Steps of SaveDocument, for the crash-safety test: the hook is called after
// each step (1 temporary file created, 2 list written, 3 flushed and renamed
// over Doc.dat). Empty in the programs.
void setDocumentSaveHook(std::function<void(int step)> hook);
}  // namespace detail

}  // namespace kavo
