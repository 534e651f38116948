// One batch is open in one workspace at a time, across processes: while the
// workspace of another program holds a batch, the batch list's "扫描档案" on
// that batch is refused with a box naming it, and nothing is written; once
// the holder has closed or was killed, the workspace opens.
#include "batch_list_fixture.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging_test_util.h"
#include "support/real_boxes.h"
#include "catalogue/frm_zhulu.h"
#include "support/typing.h"
#include "foundation/core/batch_lock.h"
#include "platform/fs/file_lock.h"
#include "workflow/frm_scan_main.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>

namespace kavo::test {
namespace {

const QString kBatch = QStringLiteral("B-1");

class WorkspaceLockTest : public BatchListTest {
protected:
    void SetUp() override
    {
        BatchListTest::SetUp();
        addBatch(kBatch, kStateCatalogued, QStringLiteral("2026-03-02 08:00:00"), 2, 3);
        addEntry(kBatch, 1, QStringLiteral("E1"), 2);
        addEntry(kBatch, 2, QStringLiteral("E2"), 1);
        // The scanned stack: three pages in the first entry.
        app().RootPath = path(QStringLiteral("Batchs/") + kBatch);
        Document stack;
        ASSERT_TRUE(stack.CreateDocument(QStringLiteral("E1")));
        ASSERT_TRUE(QDir().mkpath(GetDocumentFolder(QStringLiteral("E1"))));
        for (int i = 0; i < 3; ++i) {
            const QString name = GeneratePageName(GetDocumentFolder(QStringLiteral("E1")));
            imaging::SaveSettings s;
            s.fileName = GetPageImagePath(QStringLiteral("E1"), name);
            s.tiffCompression = imaging::SaveCode::TiffLzw;
            ASSERT_EQ(imaging::saveImageFile(imaging::Image(imaging::testutil::makePage(120 + i, 160, 8, 300)), s), 0);
            ASSERT_TRUE(stack.AddPage(name));
        }
        ASSERT_TRUE(stack.SaveDocument());
        app().RootPath.clear();
    }

    // Every file below the program folder but the log and the database's
    // own files, with its size, time and content; and the batch's rows. The
    // settings that a window reads are written back as they were when it
    // loads: data.ini counts by its content.
    QStringList state()
    {
        QStringList s;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            const QString rel = QDir(dir.path()).relativeFilePath(f.filePath());
            if (rel.startsWith(QStringLiteral("Log")) || rel.startsWith(QStringLiteral("Kavo.dll"))) continue;
            QString line = rel;
            if (f.isFile()) {
                QFile file(f.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                line += QStringLiteral(" %1 %2 %3")
                            .arg(f.size())
                            .arg(rel == QLatin1String("data.ini") ? 0 : f.lastModified().toMSecsSinceEpoch())
                            .arg(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
            }
            s << line;
        }
        for (const char* table : {"T_BatchInfo", "T_JNML_Auto", "T_BatchLog"})
            for (const Row& row : query(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)))) {
                QStringList values;
                for (int c = 0; c < row.size(); ++c) values << row[c].toString();
                s << QLatin1String(table) + u':' + values.join(u'|');
            }
        s.sort();
        return s;
    }

    // The batch list as the program builds it, with the batch selected.
    void openBatchList()
    {
        open();
        window->openScanWorkspace = [this](const QString& id) { RunScanWorkspace(window.get(), id, window->showModal); };
        window->updateScanAvailability();
        for (int r = 0; r < window->batches()->rowCount(); ++r)
            if (window->batches()->text(r, BatchListModel::ColBatchID) == kBatch) select(r);
    }

    // The main program's workspace on the batch, in a process of its own.
    void startHolder(QProcess& holder)
    {
        holder.start(QStringLiteral(KAVO_WORKSPACE_HOLDER), {dir.path(), kBatch});
        ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.readAllStandardError().toStdString();
        ASSERT_EQ(holder.readLine(), QByteArray("held\n")) << holder.readAllStandardError().toStdString();
    }
};

TEST_F(WorkspaceLockTest, ASecondWorkspaceOnTheBatchIsRefusedUntilTheFirstClosesOrIsKilled)
{
    for (const char* ending : {"closed", "killed"}) {
        SCOPED_TRACE(ending);
        QProcess holder;
        startHolder(holder);
        const QStringList before = state();

        openBatchList();
        opened.clear();
        {
            RealBoxes realBoxes;
            realBoxes.press(QMessageBox::Ok);
            QTest::mouseClick(window->cmdScan, Qt::LeftButton);
            ASSERT_EQ(realBoxes.shown.size(), 1);
            EXPECT_EQ(realBoxes.shown[0].text, QStringLiteral("档案包【B-1】已在另一个扫描窗口中打开，不能同时打开！"));
            EXPECT_EQ(realBoxes.shown[0].icon, QMessageBox::Critical);
        }
        EXPECT_FALSE(opened.contains(QStringLiteral("FrmScanMain")));
        EXPECT_TRUE(app().RootPath.isEmpty());
        EXPECT_EQ(state(), before);
        window.reset();

        if (QLatin1String(ending) == QLatin1String("closed")) {
            holder.write("close\n");
            ASSERT_TRUE(holder.waitForFinished(30000));
            EXPECT_EQ(holder.exitCode(), 0);
            EXPECT_TRUE(holder.readAll().contains("closed"));
            // The holder took its lock file away with it.
            EXPECT_FALSE(QFileInfo::exists(BatchLock::lockFileOf(path(QStringLiteral("Batchs/") + kBatch))));
        } else {
            holder.kill();
            ASSERT_TRUE(holder.waitForFinished(30000));
        }

        // Now the workspace opens on the batch.
        openBatchList();
        opened.clear();
        QString shownBatch;
        answerModal = [&](QDialog& d) {
            if (auto* w = qobject_cast<FrmScanMain*>(&d)) shownBatch = w->batchId();
        };
        {
            RealBoxes realBoxes;  // and no box
            QTest::mouseClick(window->cmdScan, Qt::LeftButton);
        }
        answerModal = nullptr;
        EXPECT_EQ(shownBatch, kBatch);
        EXPECT_TRUE(app().RootPath.isEmpty());
        window.reset();
        boxes = &installScriptedNotifier();
    }
}

// "删除档案" in the batch list of another program, while a workspace holds the
// batch, is refused with a box naming it: its pages, lists and rows stay.
// Once the holder has closed or was killed, the batch can be deleted.
TEST_F(WorkspaceLockTest, DeletingABatchAnotherWorkspaceHoldsIsRefusedUntilItCloses)
{
    for (const char* ending : {"closed", "killed"}) {
        SCOPED_TRACE(ending);
        QProcess holder;
        startHolder(holder);
        const QStringList before = state();

        openBatchList();
        {
            RealBoxes realBoxes;
            realBoxes.press(QMessageBox::Ok).press(QMessageBox::Ok);
            QTest::mouseClick(window->btnDelete, Qt::LeftButton);
            ASSERT_EQ(realBoxes.shown.size(), 2);
            EXPECT_EQ(realBoxes.shown[0].text, QStringLiteral("确认删除档案【B-1】？"));
            EXPECT_EQ(realBoxes.shown[1].text, QStringLiteral("档案包【B-1】已在扫描窗口中打开，不能删除！"));
            EXPECT_EQ(realBoxes.shown[1].icon, QMessageBox::Critical);
            EXPECT_TRUE(realBoxes.done());
        }
        EXPECT_EQ(state(), before);
        EXPECT_EQ(ids(), kBatch);
        window.reset();

        if (QLatin1String(ending) == QLatin1String("closed")) {
            holder.write("close\n");
            ASSERT_TRUE(holder.waitForFinished(30000));
            EXPECT_EQ(holder.exitCode(), 0);
        } else {
            holder.kill();
            ASSERT_TRUE(holder.waitForFinished(30000));
        }
        if (QLatin1String(ending) == QLatin1String("killed")) {
            // Now nobody holds the batch: it goes, rows and folder.
            openBatchList();
            RealBoxes realBoxes;
            realBoxes.press(QMessageBox::Ok);
            QTest::mouseClick(window->btnDelete, Qt::LeftButton);
            EXPECT_TRUE(realBoxes.done());
            EXPECT_EQ(count(QStringLiteral("T_BatchInfo"), kBatch), 0);
            EXPECT_EQ(count(QStringLiteral("T_JNML_Auto"), kBatch), 0);
            EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Batchs/") + kBatch)));
            EXPECT_FALSE(QFileInfo::exists(BatchLock::lockFileOf(path(QStringLiteral("Batchs/") + kBatch))));
            window.reset();
        }
        boxes = &installScriptedNotifier();
    }
}

// The workspace splits and commits along the entries it read when it opened:
// another operator's catalogue commit while it holds the batch would leave
// it sharing the scanned stack out by entries the catalogue no longer has.
// The commit is refused with a box, the window keeps its rows, and once the
// workspace has closed the same "提交" goes through.
TEST_F(WorkspaceLockTest, CommittingTheCatalogueOfABatchAnotherWorkspaceHoldsIsRefusedUntilItCloses)
{
    QProcess holder;
    startHolder(holder);

    openBatchList();
    RealBoxes realBoxes;
    bool committed = false;
    answerModal = [&](QDialog& d) {
        auto* catalogue = qobject_cast<frmZhuLu*>(&d);
        ASSERT_TRUE(catalogue);
        catalogue->show();
        const QStringList before = state();  // the window has written its shortcut keys
        // A row for a document found at the front of the stack.
        retype(catalogue->editor(1), QStringLiteral("E0"));
        retype(catalogue->editor(2), QStringLiteral("1"));
        QTreeWidgetItem* first = catalogue->list()->topLevelItem(0);
        QTest::mouseClick(catalogue->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          catalogue->list()->visualItemRect(first).center());
        QTest::mouseClick(catalogue->findChild<QPushButton*>(QStringLiteral("btnInsert")), Qt::LeftButton);
        ASSERT_EQ(catalogue->rowCount(), 3);

        auto* commit = catalogue->findChild<QPushButton*>(QStringLiteral("btnCommit"));
        realBoxes.press(QMessageBox::Yes).press(QMessageBox::Ok);
        QTest::mouseClick(commit, Qt::LeftButton);
        ASSERT_EQ(realBoxes.shown.size(), 3);
        EXPECT_EQ(realBoxes.shown[2].text,
                  QStringLiteral("档案包【B-1】已在扫描窗口中打开，不能提交目录！请关闭扫描窗口后再提交。"));
        EXPECT_EQ(realBoxes.shown[2].icon, QMessageBox::Critical);
        EXPECT_EQ(catalogue->result(), int(QDialog::Rejected));
        EXPECT_EQ(catalogue->rowCount(), 3);
        EXPECT_EQ(state(), before);

        holder.write("close\n");
        ASSERT_TRUE(holder.waitForFinished(30000));
        realBoxes.press(QMessageBox::Yes);
        QTest::mouseClick(commit, Qt::LeftButton);
        committed = catalogue->result() == QDialog::Accepted;
    };
    // The batch is catalogued: the page-loss warning comes first.
    realBoxes.press(QMessageBox::Ok);
    QTest::mouseClick(window->btnEditJLML, Qt::LeftButton);
    EXPECT_TRUE(realBoxes.done());
    EXPECT_TRUE(committed);
    const RecordSet rows = query(QStringLiteral("SELECT Field1 FROM T_JNML_Auto WHERE BatchID=? ORDER BY XH"), {kBatch});
    QStringList names;
    for (const Row& r : rows) names << r.text(QStringLiteral("Field1"));
    EXPECT_EQ(names.join(u'|'), QStringLiteral("E0|E1|E2"));
}

// A workspace opens the batch's lock file just as the last holder, the
// workspace of another program, closes and deletes it: the file it opened is
// gone, and a lock on it would be seen by nobody. It locks the lock file that
// has the name instead, so that a third workspace is refused. The order is
// forced: the other program closes between this one's open and its lock.
TEST_F(WorkspaceLockTest, AWorkspaceDoesNotLockALockFileItsLastHolderDeletedMeanwhile)
{
    QProcess first;
    startHolder(first);
    const QString lockFile = BatchLock::lockFileOf(path(QStringLiteral("Batchs/") + kBatch));
    bool closedBetween = false;
    detail::setBeforeLockHook([&](const QString& file) {
        if (closedBetween || file != lockFile) return;
        closedBetween = true;
        first.write("close\n");
        EXPECT_TRUE(first.waitForFinished(30000));
        EXPECT_FALSE(QFileInfo::exists(lockFile));  // taken away by its holder
    });
    FrmScanMain second;
    const bool opened = second.OpenBatchEx(kBatch);
    detail::setBeforeLockHook(nullptr);
    ASSERT_TRUE(closedBetween);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(boxes->shown.isEmpty());

    // A third workspace, in a process of its own, is refused.
    QProcess third;
    third.start(QStringLiteral(KAVO_WORKSPACE_HOLDER), {dir.path(), kBatch});
    QByteArray said;
    while (!said.contains("held\n") && !said.contains("refused\n") && third.waitForReadyRead(30000))
        said += third.readAll();
    EXPECT_TRUE(said.contains("refused\n")) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("已在另一个扫描窗口中打开").toUtf8())) << said.toStdString();
    if (third.state() != QProcess::NotRunning) third.kill();
    third.waitForFinished(30000);
}

// Within one process as well: a second workspace on the batch is refused and
// leaves the first one its batch; after the first closes, the batch opens.
TEST_F(WorkspaceLockTest, ASecondWorkspaceOfTheSameProcessIsRefused)
{
    FrmScanMain first;
    ASSERT_TRUE(first.OpenBatchEx(kBatch));
    const QString root = app().RootPath;
    const QStringList before = state();
    {
        auto second = std::make_unique<FrmScanMain>();
        RealBoxes realBoxes;
        realBoxes.press(QMessageBox::Ok);
        EXPECT_FALSE(second->OpenBatchEx(kBatch));
        ASSERT_EQ(realBoxes.shown.size(), 1);
        EXPECT_TRUE(realBoxes.shown[0].text.contains(QStringLiteral("档案包【B-1】已在另一个扫描窗口中打开")));
        EXPECT_FALSE(second->button(QStringLiteral("CommitBatch"))->isEnabled());
        second.reset();
    }
    EXPECT_EQ(app().RootPath, root);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(first.ScanView1->DocumentID(), QStringLiteral("E1"));

    boxes = &installScriptedNotifier();
    first.tlMain_ButtonClick(QStringLiteral("Exit"));
    FrmScanMain again;
    EXPECT_TRUE(again.OpenBatchEx(kBatch));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
