// Whole workspace commands that bring pages or a batch in, each ended by a
// kill at every file-system change in turn (a child process ends itself
// there, as kill -9 or a power cut would, half of a write on disk):
//   - "导入目录页" and "导入文件夹" pressed in the workspace over files of
//     one and two pages: the document holds its old pages, or the pages of the
//     first files that went in, whole and each once; the same command pressed
//     again gives what a whole run gives, with no leftovers in the batch folder;
//   - a new batch registered through the batch list's new-batch dialog and
//     opened: the database opens sound, and registering the same number again
//     (or, when it is taken, opening it from the list) reaches the workspace.
// The windows are made in the child processes only: they start worker threads.
#include "../../bench/sample_pages.h"
#include "scan_main_fixture.h"
#include "support/crash_points.h"
#include "support/listed_pages.h"

#include "catalogue/frm_zhulu.h"
#include "foundation/widgets/file_dialogs.h"
#include "workflow/batch_list_model.h"
#include "workflow/frm_main.h"
#include "workflow/frm_new_batch.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolBar>
#include <QUrl>
#include <unistd.h>

#include <functional>
#include <numeric>
#include <set>

namespace kavo::test {
namespace {

const QString kNewBatch = QStringLiteral("N-7");

// The catalogue rows of a batch.
RecordSet catalogueRows(const QString& batchId)
{
    return Conn().Query(QStringLiteral("SELECT XH FROM T_JNML_Auto WHERE BatchID=?"), {batchId});
}

class ImportKillPoints;

struct Case {
    const char* name;
    // Run in the test process before each run: the files to import, the
    // documents already there, the catalogue.
    std::function<void(ImportKillPoints&)> prepare;
    // Run in the child: the command as the operator gives it. `again` is the
    // same command given after a kill.
    std::function<bool(ImportKillPoints&, bool again)> command;
    // Run in the child: the windows of the command opened, nothing pressed.
    // The kills fall from the button's click on.
    std::function<bool(ImportKillPoints&)> opening;
    QString doc;               // the document the command makes; empty: none
    QList<int> pagesPerFile;   // the pages of each file imported, in order
    // On a file system that cannot exchange two folders in one step: a
    // document replaced is first renamed aside.
    bool noExchange = false;
};

class ImportKillPoints : public ScanMainTest, public ::testing::WithParamInterface<size_t> {
public:
    static const std::vector<Case>& cases();

protected:
    void SetUp() override
    {
        ScanMainTest::SetUp();
        addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
        setFileChooser([this](const FileDialogRequest&) { return chosen; });
    }
    void TearDown() override
    {
        setFileChooser(nullptr);
        ScanMainTest::TearDown();
    }

    struct Pages {
        QByteArray text1, text2, colour1, twoPages;
    };
    const Pages& samplePages()
    {
        static const Pages pages = [this] {
            const QString scratch = path(QStringLiteral("scratch.tif"));
            // A4 at 75 dpi: small, to keep the many runs short.
            const auto page = [&](imaging::PixPtr full) { return scaledPageFile(std::move(full), 0.25f, scratch); };
            Pages p{page(bench::textPage(1)), page(bench::textPage(2)), page(bench::colourPage(1)), {}};
            p.twoPages = twoPageFile(p.text2, p.colour1, scratch);
            return p;
        }();
        return pages;
    }
    QString write(const QString& relative, const QByteArray& bytes) { return writeFile(path(relative), bytes); }
    static QString writeFile(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
        return file;
    }
    // A document of the batch made by an earlier import: these page files, listed.
    void makeDoc(const QString& doc, const QList<QByteArray>& pages)
    {
        QDir(docFolder(doc)).removeRecursively();
        QString list;
        for (int i = 0; i < pages.size(); ++i) {
            const QString name = QStringLiteral("P0900%1").arg(i);
            writeFile(pageFile(doc, name), pages[i]);
            list += name + u'$';
        }
        QDir().mkpath(docFolder(doc));
        EXPECT_TRUE(writeText(GetDocDatPath(doc), list));
    }
    // The workspace on the batch, the button of `key` clicked; true when it
    // ended without a box. The child ends with the window open: what its
    // closing writes (settings) is no part of the command.
    bool press(const char* key, int total)
    {
        FrmScanMain* w = open(total).release();
        w->resize(1366, 768);
        w->show();
        if (!key) return true;
        QWidget* b = w->tlMain->widgetForAction(w->button(QString::fromLatin1(key)));
        if (!b) return false;
        crash::countFromHere();
        QTest::mouseClick(b, Qt::LeftButton);
        return boxes->shown.isEmpty();
    }
    // The batch folder's names (hidden ones too) and each document's file count.
    QStringList batchFolder() const
    {
        QStringList out;
        const QDir root(app().RootPath);
        for (const QString& n : root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            out << n + u':' +
                       QString::number(QDir(root.filePath(n)).entryList(QDir::Files | QDir::Hidden).size());
        return out;
    }

    // What a kill leaves, as far as running the command again can tell: the
    // document's pages, each folder of the batch with its count of page files
    // and of temporary files (not their names, which are made anew each
    // run, nor the bytes of a temporary file cut short), and the new batch's
    // rows and folder.
    QString leftBehind(const DocState& doc)
    {
        QStringList out;
        for (const Content& c : doc.pages) out << QString::fromLatin1(c.toHex());
        const QDir root(app().RootPath);
        for (const QString& n : root.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            int files = 0, temporaries = 0;
            for (const QString& f : QDir(root.filePath(n)).entryList(QDir::Files | QDir::Hidden))
                ++(f.startsWith(u'.') || isAtomicTemporary(f) ? temporaries : files);
            out << QStringLiteral("%1:%2+%3").arg(n).arg(files).arg(temporaries);
        }
        if (CheckConnection()) {
            for (const char* table : {"T_BatchInfo", "T_JNML_Auto"})
                out << Conn().Query(QStringLiteral("SELECT count(*) FROM %1 WHERE BatchID=?").arg(QLatin1String(table)),
                                    {kNewBatch})[0][0].toString();
            CloseConnection();
        }
        out << QString::number(QFileInfo(path(QStringLiteral("Batchs/") + kNewBatch)).isDir());
        return out.join(u'|');
    }

    // The batch list: "新建" clicked, the number typed and Enter, the
    // catalogue committed, the workspace opened on the batch, where the child
    // ends. After a kill the number may be taken: the list's "查询" and "扫描"
    // open the batch then. With `click` false only the batch list is opened.
    bool newBatch(bool again, bool click)
    {
        frmMain list;
        list.setAttribute(Qt::WA_DeleteOnClose, false);
        list.startExportTool = [] {};
        list.openHelpPage = [](const QUrl&) {};
        list.showModal = [&](QDialog& d) {
            if (auto* nb = qobject_cast<frmNewBatch*>(&d)) {
                nb->show();
                QTest::keyClicks(nb->txtDNNO, kNewBatch);
                QTest::keyClick(nb->txtDNNO, Qt::Key_Return);
                nb->hide();
            } else if (auto* z = qobject_cast<frmZhuLu*>(&d)) {
                if (catalogueRows(z->mBatchID).isEmpty()) addEntry(1, QStringLiteral("doc1"), QStringLiteral("1"));
            } else if (qobject_cast<FrmScanMain*>(&d)) {
                // The child ends with the workspace open: what its closing
                // writes (settings) is no part of the command.
                if (app().RootPath == path(QStringLiteral("Batchs/") + kNewBatch)) _exit(0);
            }
        };
        list.openScanWorkspace = [&](const QString& id) { RunScanWorkspace(&list, id, list.showModal); };
        list.show();
        if (!click) return true;
        if (again) boxes->answers.assign(2, MsgAnswer::Ok);
        batch = kNewBatch;  // the catalogue stand-in writes the new batch's entry
        crash::countFromHere();
        QTest::mouseClick(list.btnAdd, Qt::LeftButton);
        const QString taken = QStringLiteral("当前档案号已存在，请不要重复录入！");
        if (again && !boxes->shown.isEmpty() && boxes->shown[0].text == taken) {
            QTest::mouseClick(list.cmdSearch, Qt::LeftButton);
            for (int r = 0; r < list.batches()->rowCount(); ++r)
                if (list.batches()->text(r, BatchListModel::ColBatchID) == kNewBatch)
                    list.lstBatchView->setCurrentIndex(list.batches()->index(r, 0));
            QTest::mouseClick(list.cmdScan, Qt::LeftButton);
        }
        return false;  // the workspace did not open
    }

    QStringList chosen;  // the file dialog's answer
};

const std::vector<Case>& ImportKillPoints::cases()
{
    static const std::vector<Case> all = [] {
      std::vector<Case> v = {
        {"import chosen files into an entry",
         [](ImportKillPoints& t) {
             const Pages& p = t.samplePages();
             t.makeDoc(QStringLiteral("E1"), {p.colour1, p.text1});
             t.chosen = {t.write(QStringLiteral("pick/one.tif"), p.text1),
                         t.write(QStringLiteral("pick/two.tif"), p.twoPages)};
         },
         [](ImportKillPoints& t, bool) { return t.press("ImportDocument", 3); },
         [](ImportKillPoints& t) { return t.press(nullptr, 3); }, QStringLiteral("E1"), {1, 2}},
        {"import a folder named like the batch",
         [](ImportKillPoints& t) {
             const Pages& p = t.samplePages();
             t.makeDoc(QStringLiteral("B-1"), {p.colour1});
             t.write(QStringLiteral("in/B-1/1.tif"), p.twoPages);
             t.write(QStringLiteral("in/B-1/2.tif"), p.text1);
             t.chosen = {t.path(QStringLiteral("in/B-1"))};
         },
         [](ImportKillPoints& t, bool) { return t.press("ImportFolder", 3); },
         [](ImportKillPoints& t) { return t.press(nullptr, 3); }, QStringLiteral("B-1"), {2, 1}},
        {"register a new batch and open it",
         [](ImportKillPoints& t) {
             ASSERT_TRUE(CheckConnection());
             for (const char* table : {"T_BatchInfo", "T_JNML_Auto"})
                 Conn().Execute(QStringLiteral("DELETE FROM %1 WHERE BatchID=?").arg(QLatin1String(table)), {kNewBatch});
             QDir(t.path(QStringLiteral("Batchs/") + kNewBatch)).removeRecursively();
         },
         [](ImportKillPoints& t, bool again) { return t.newBatch(again, true); },
         [](ImportKillPoints& t) { return t.newBatch(false, false); },
         QString(),
         {}},
      };
      for (const char* name : {"import chosen files into an entry, folders not exchanged",
                               "import a folder named like the batch, folders not exchanged"}) {
          Case c = v[v.size() == 3 ? 0 : 1];
          c.name = name;
          c.noExchange = true;
          v.push_back(c);
      }
      return v;
    }();
    return all;
}

TEST_P(ImportKillPoints, AfterAKillAtAnyChangeNothingIsLostAndTheCommandCanBeGivenAgain)
{
    const Case& c = cases()[GetParam()];
    SCOPED_TRACE(c.name);
    // Only the batch folders and the database count: what the windows write
    // beside them (settings, display copies) varies from run to run and would
    // move the kill points.
    const QByteArray batches = QFile::encodeName(path(QStringLiteral("Batchs/")));
    const QByteArray database = QFile::encodeName(databasePath());
    crash::countOnlyUnder({batches.constData(), database.constData()});
    crash::refuseFolderExchange(c.noExchange);
    struct CountAll {
        ~CountAll()
        {
            crash::countOnlyUnder({});
            crash::refuseFolderExchange(false);
        }
    } countAllAfter;
    const auto prepared = [&] {
        c.prepare(*this);
        CloseConnection();  // the child opens its own
    };
    const auto run = [&](int killAt, bool again) {
        return crash::runKilledAt(killAt, [&] { return c.command(*this, again); }, true, true);
    };

    // The windows opened once first: their settings are written.
    prepared();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(crash::runKilledAt(-1, [&] { return c.opening(*this); }).succeeded);

    // The intended result: the command run to its end.
    prepared();
    const DocState before = c.doc.isEmpty() ? DocState{} : stateOf(c.doc);
    const crash::ChildEnd whole = run(-1, false);
    ASSERT_TRUE(whole.succeeded);
    const DocState after = c.doc.isEmpty() ? DocState{} : stateOf(c.doc);
    const QStringList wholeFolder = batchFolder();
    ASSERT_TRUE(after.faults.isEmpty()) << after.faults.join(u';').toStdString();
    // What a run cut short may leave: the old pages, or those of the first files.
    QList<QList<Content>> cutShort;
    for (int n = 0, k = 0; k < c.pagesPerFile.size(); ++k) cutShort << after.pages.mid(0, n += c.pagesPerFile[k]);
    ASSERT_EQ(std::accumulate(c.pagesPerFile.begin(), c.pagesPerFile.end(), 0), after.pages.size());

    std::set<QString> leftBehinds;
    bool firstFileOnly = false;  // a kill fell between the files
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        prepared();
        const crash::ChildEnd end = run(killAt, false);
        ASSERT_FALSE(end.crashed);
        ASSERT_TRUE(end.killed || end.succeeded);
        if (!c.doc.isEmpty()) {
            // As the operator finds it: the workspace opened again.
            ASSERT_TRUE(crash::runKilledAt(-1, [&] { return c.opening(*this); }).succeeded);
            const DocState now = stateOf(c.doc);
            EXPECT_TRUE(now.faults.isEmpty()) << now.faults.join(u';').toStdString();
            EXPECT_TRUE(now == before || (now.listed && cutShort.contains(now.pages)))
                << "the document holds " << now.pages.size() << " pages, neither its old ones nor the first files'";
            firstFileOnly = firstFileOnly || (now.listed && now.pages == cutShort.first() && now != after);
        } else {
            ASSERT_TRUE(CheckConnection());
            EXPECT_EQ(Conn().Query(QStringLiteral("PRAGMA integrity_check"))[0][0].toString(), QStringLiteral("ok"));
            CloseConnection();
        }
        // Given again, the command gives what a whole run gives (once for
        // each thing a kill can leave behind).
        if (!leftBehinds.insert(leftBehind(c.doc.isEmpty() ? DocState{} : stateOf(c.doc))).second) {
            if (!end.killed) break;
            continue;
        }
        const crash::ChildEnd again = run(-1, true);
        EXPECT_TRUE(again.succeeded);
        if (!c.doc.isEmpty()) {
            EXPECT_EQ(stateOf(c.doc), after);
            EXPECT_EQ(batchFolder(), wholeFolder);
        } else {
            ASSERT_TRUE(CheckConnection());
            EXPECT_EQ(Conn().Query(QStringLiteral("SELECT count(*) FROM T_BatchInfo WHERE BatchID=?"), {kNewBatch})[0][0].toInt(), 1);
            CloseConnection();
            EXPECT_TRUE(QFileInfo(path(QStringLiteral("Batchs/") + kNewBatch)).isDir());
        }
        if (HasFailure() || !end.killed) break;
    }
    // The kills fell at many moments of the command, between the files too.
    EXPECT_GE(leftBehinds.size(), 4u);
    EXPECT_TRUE(c.doc.isEmpty() || firstFileOnly);
}

INSTANTIATE_TEST_SUITE_P(Commands, ImportKillPoints, ::testing::Range(size_t(0), ImportKillPoints::cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (const char* c = ImportKillPoints::cases()[info.param].name; *c; ++c)
                                 if (std::isalnum(uchar(*c))) name += *c;
                                 else if (*c == ' ') name += '_';
                             return name;
                         });

}  // namespace
}  // namespace kavo::test
