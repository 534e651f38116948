// The page-changing operations of the page view and the workspace, each ended
// by a kill at every file-system change in turn (a child process ends itself
// there, as kill -9 or a power cut would, half of a write on disk): every page
// a Doc.dat lists is there and decodes whole, each document holds its old
// pages or the intended new ones, no page is lost between documents, and the
// same operation run again after the kill gives the intended result.
#include "../../bench/sample_pages.h"
#include "../foundation/images_fixture.h"
#include "support/crash_points.h"
#include "support/listed_pages.h"

#include "foundation/images/document_helper.h"
#include "foundation/images/image_process.h"
#include "imageview/image_view.h"
#include "imageview/page_batch.h"
#include "imageview/page_operations.h"
#include "imageview/page_structure.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/image_file.h"
#include "workflow/page_moves.h"
#include "workflow/workspace_batch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace kavo::test {
namespace {

struct Pages {
    QByteArray text1, text2, text3, colour1, colour2, twoPages;
};
const Pages& samplePages(const QString& scratch)
{
    // A4 at 75 dpi: small, to keep the many runs short.
    static const Pages pages = [&] {
        const auto page = [&](imaging::PixPtr full) { return scaledPageFile(std::move(full), 0.25f, scratch); };
        Pages p{page(bench::textPage(1)), page(bench::textPage(2)), page(bench::textPage(3)),
                page(bench::colourPage(1)), page(bench::colourPage(2)), {}};
        p.twoPages = twoPageFile(p.text3, p.colour1, scratch);
        return p;
    }();
    return pages;
}

// What an operation works on: the batch of the test, and the files it imports.
struct Batch {
    QString newPage;    // a colour page file outside the batch
    QString twoPages;   // a two-page TIFF outside the batch (text, colour)
};

// An operation as the windows call it, run in the child. `pages` are the
// pages a batch operation is to work on (the first three when empty).
using Work = std::function<bool(const Batch&, const QList<int>& pages)>;

struct Operation {
    const char* name;
    Work work;
    bool pageByPage = false;  // each page is rewritten on its own: old or new page by page
    // Written in two steps (the page goes into the target, then out of the
    // source): cut between them, the page is in both documents, and the same
    // move run again would copy it once more.
    bool twoSteps = false;
};

// The page view on document A at page p, as the scan control opens it.
std::unique_ptr<ImageView> viewAt(int p)
{
    auto view = std::make_unique<ImageView>();
    view->resize(800, 600);
    view->LoadImage(QStringLiteral("A"), 1);
    view->SelectPage(int16_t(p));
    return view;
}

Work batchOperation(pageops::PageOperation op, int16_t rotate = 0)
{
    return [op, rotate](const Batch&, const QList<int>& chosen) {
        Document a;
        if (!a.LoadDocument(QStringLiteral("A"))) return false;
        imaging::ImageControl worker, work;
        pageops::OperationArgs args;
        args.rotate = rotate;
        const pageops::BatchReport report = pageops::runBatch(
            worker, a, chosen.isEmpty() ? QList<int>{1, 2, 3} : chosen,
            [&](imaging::ImageControl& img) { return pageops::applyOperation(op, img, work, args, true); }, {},
            pageops::memberName(op));
        return report.failed.isEmpty();
    };
}

imaging::Image pageImage(const QString& doc, int page)
{
    Document d;
    d.LoadDocument(doc);
    int error = 0;
    return imaging::loadImageFile(GetPageImagePath(doc, d.GetPage(page)), 1, error);
}

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> ops = {
        {"delete a page", [](const Batch&, const QList<int>&) { return viewAt(2)->DeletePageNoShow(); }},
        {"insert a page", [](const Batch& b, const QList<int>&) { return viewAt(2)->InsertIntoPage(b.newPage); }},
        {"append every page of a file",
         [](const Batch& b, const QList<int>&) {
             auto view = viewAt(1);
             view->IsAppendAllPage = true;
             return view->AppendPage(b.twoPages);
         }},
        {"move a page within the document",
         [](const Batch&, const QList<int>&) {
             viewAt(1)->MovePage(4);
             return true;
         }},
        {"turn a page and save it",
         [](const Batch&, const QList<int>&) {
             auto view = viewAt(2);
             view->IO_Rotate(90, false);
             view->IO_SaveCurrentPage();
             return true;
         }},
        {"deskew chosen pages", batchOperation(pageops::PageOperation::Deskew), true},
        {"remove the black border of chosen pages", batchOperation(pageops::PageOperation::BackClear), true},
        {"turn chosen pages", batchOperation(pageops::PageOperation::Rotate, 90), true},
        {"merge two pages",
         [](const Batch&, const QList<int>&) {
             Document a;
             imaging::ImageControl insert, work;
             int current = 0;
             return a.LoadDocument(QStringLiteral("A")) &&
                    pageops::mergePage(a, 3, pageImage(QStringLiteral("A"), 3), true, true, insert, work, current) ==
                        pageops::MergeFailure::None;
         }},
        {"split a page",
         [](const Batch&, const QList<int>&) {
             Document a;
             imaging::ImageControl crop;
             return a.LoadDocument(QStringLiteral("A")) &&
                    pageops::splitPage(a, 2, pageImage(QStringLiteral("A"), 2), 2, 0, crop).isEmpty();
         }},
        {"move a page to another entry",
         [](const Batch&, const QList<int>&) {
             imaging::ImageControl img;
             return CopyPageToEntry(img, QStringLiteral("A"), 2, QStringLiteral("B"), false) &&
                    RemoveMovedPage(QStringLiteral("A"), 2);
         },
         false, true},
        {"clear an entry", [](const Batch&, const QList<int>&) { return ClearEntryDocument(QStringLiteral("B")); }},
        {"import a file as an entry's document",
         [](const Batch& b, const QList<int>&) {
             imaging::ImageControl img, img2;
             return CreateDocumentForImage(img, img2, b.twoPages, QStringLiteral("B"));
         }},
        {"delete the batch folder",
         [](const Batch&, const QList<int>&) { return DeleteBatchFolder(QStringLiteral("B1"), false); }},
    };
    return ops;
}

class PageKillPoints : public ImagesFixture, public ::testing::WithParamInterface<size_t> {
protected:
    const QStringList docs{QStringLiteral("A"), QStringLiteral("B")};

    // Document A: text, colour, text, colour; document B: one text page.
    Batch makeBatch()
    {
        const Pages& p = samplePages(path(QStringLiteral("scratch.tif")));
        QDir(app().RootPath).removeRecursively();
        const auto write = [](const QString& file, const QByteArray& bytes) {
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        };
        const auto makeDoc = [&](const QString& doc, const QList<QByteArray>& pages) {
            EXPECT_TRUE(QDir().mkpath(GetDocumentFolder(doc)));
            QString list;
            for (int i = 0; i < pages.size(); ++i) {
                const QString name = QStringLiteral("P1213%1").arg(doc == QStringLiteral("A") ? 100 + i : 200 + i);
                write(GetPageImagePath(doc, name), pages[i]);
                list += name + u'$';
            }
            EXPECT_TRUE(writeText(GetDocDatPath(doc), list));
        };
        makeDoc(QStringLiteral("A"), {p.text1, p.colour1, p.text2, p.colour2});
        makeDoc(QStringLiteral("B"), {p.text3});
        Batch b;
        b.newPage = path(QStringLiteral("in/new.tif"));
        b.twoPages = path(QStringLiteral("in/two.tif"));
        QDir().mkpath(path(QStringLiteral("in")));
        write(b.newPage, p.colour2);
        write(b.twoPages, p.twoPages);
        return b;
    }
    std::map<QString, DocState> states() const
    {
        std::map<QString, DocState> out;
        for (const QString& d : docs) out[d] = stateOf(d);
        return out;
    }
    static std::multiset<Content> allPages(const std::map<QString, DocState>& s)
    {
        std::multiset<Content> out;
        for (const auto& [doc, state] : s) out.insert(state.pages.begin(), state.pages.end());
        return out;
    }
};

TEST_P(PageKillPoints, AfterAKillAtAnyChangeNoPageIsLostOrDamagedAndTheOperationCanBeRunAgain)
{
    const Operation& op = operations()[GetParam()];
    SCOPED_TRACE(op.name);

    // The intended result: the operation run to its end.
    Batch batch = makeBatch();
    const auto before = states();
    const crash::ChildEnd whole = crash::runKilledAt(-1, [&] { return op.work(batch, {}); });
    ASSERT_TRUE(whole.succeeded);
    const auto after = states();
    ASSERT_NE(before, after);
    for (const QString& d : docs) ASSERT_TRUE(after.at(d).faults.isEmpty()) << d.toStdString();
    // The pages both states hold must be somewhere at any moment.
    std::set<Content> kept;
    for (const Content& c : allPages(before))
        if (allPages(after).count(c)) kept.insert(c);

    std::set<QByteArray> triedAgain;  // the states the operation was run again from
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        batch = makeBatch();
        const crash::ChildEnd end = crash::runKilledAt(killAt, [&] { return op.work(batch, {}); }, true);
        ASSERT_FALSE(end.crashed);
        ASSERT_TRUE(end.killed || end.succeeded);

        // Opened again as the page view opens a document (which clears what a
        // killed write left behind).
        for (const QString& d : docs)
            if (QFileInfo::exists(GetDocDatPath(d))) Document().LoadDocument(d);
        const auto now = states();
        QList<int> stillOld;  // the pages of a page-by-page operation not yet done
        for (const QString& d : docs) {
            const DocState& s = now.at(d);
            EXPECT_TRUE(s.faults.isEmpty()) << d.toStdString() << ": " << s.faults.join(QStringLiteral("; ")).toStdString();
            if (s == before.at(d) || s == after.at(d)) continue;
            bool eachOldOrNew = op.pageByPage && s.listed && s.pages.size() == before.at(d).pages.size();
            for (int i = 0; eachOldOrNew && i < s.pages.size(); ++i) {
                eachOldOrNew = s.pages[i] == before.at(d).pages[i] || s.pages[i] == after.at(d).pages[i];
                if (s.pages[i] != after.at(d).pages[i]) stillOld << i + 1;
            }
            EXPECT_TRUE(eachOldOrNew) << d.toStdString() << " holds neither its old pages nor the new ones";
        }
        const auto present = allPages(now);
        for (const Content& c : kept) EXPECT_TRUE(present.count(c)) << "a page is in no document";

        if (op.twoSteps && now.at(QStringLiteral("A")) == before.at(QStringLiteral("A")) &&
            now.at(QStringLiteral("B")) == after.at(QStringLiteral("B"))) {
            if (!end.killed) break;
            continue;  // the page is in both entries: nothing lost, nothing to run again
        }
        // Opened again, the operation is run once more where it had not come
        // to its end: once from each state a kill leaves (many kills leave the same).
        QByteArray state;
        for (const QString& folder : {app().RootPath, QFileInfo(app().RootPath).path()}) {
            const QStringList names =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
            state += names.join(u',').toUtf8() + '|';
        }
        for (const QString& d : docs) {
            for (const Content& c : now.at(d).pages) state += c.toHex() + ',';
            state += '|' + filesState(GetDocumentFolder(d)) + '|';
        }
        if (now != after && !triedAgain.insert(state).second) {
            if (HasFailure() || !end.killed) break;
            continue;
        }
        if (now != after) {
            const bool allOld = now == before;
            ASSERT_TRUE(allOld || !stillOld.isEmpty()) << "the operation cannot be completed";
            const crash::ChildEnd again =
                crash::runKilledAt(-1, [&] { return op.work(batch, allOld ? QList<int>{} : stillOld); });
            EXPECT_TRUE(again.succeeded);
        }
        EXPECT_EQ(states(), after);
        if (HasFailure() || !end.killed) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, PageKillPoints, ::testing::Range(size_t(0), operations().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = operations()[info.param].name; *c; ++c)
                                 if (std::isalnum(uchar(*c))) name += *c;
                                 else if (*c == ' ') name += '_';
                             return name;
                         });

}  // namespace
}  // namespace kavo::test
