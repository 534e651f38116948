// The batch list's actions, with their questions answered through the
// scripted notifier and the modal windows answered by the test.
#include "batch_list_fixture.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"
#include "catalogue/frm_zhulu.h"
#include "foundation/core/paths.h"
#include "workflow/batch_list.h"
#include "workflow/frm_new_batch.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <sys/wait.h>
#include <unistd.h>

namespace kavo::test {
namespace {

class BatchActionsTest : public BatchListTest {
protected:
    void makeFolder(const QString& relative)
    {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        ASSERT_TRUE(writeText(path(relative + QStringLiteral("/keep.txt")), QStringLiteral("x")));
    }
    bool exists(const QString& relative) const { return QFileInfo::exists(path(relative)); }
    int rowOf(const QString& id) const
    {
        for (int r = 0; r < window->batches()->rowCount(); ++r)
            if (window->batches()->text(r, BatchListModel::ColBatchID) == id) return r;
        return -1;
    }
};

TEST_F(BatchActionsTest, EditAndScanWithoutSelectionNoticeAndRefreshDeleteOnlyNotices)
{
    open();
    addBatch(QStringLiteral("A1"), kStateCreated, QStringLiteral("2023-03-15 09:00:00"));
    selectNone();
    boxes->answers = {MsgAnswer::Ok};
    window->btnDelete_Click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("请选择要删除的档案！")});
    EXPECT_EQ(window->batches()->rowCount(), 0);  // not refreshed

    window->openScanWorkspace = [](const QString&) {};
    const struct {
        void (frmMain::*action)();
        const char* notice;
    } cases[] = {{&frmMain::btnEditJLML_Click, "请选择要编辑目录的档案!"}, {&frmMain::cmdScan_Click, "请选择要扫描的档案!"}};
    for (const auto& c : cases) {
        boxes->shown.clear();
        window->batches()->clear();
        selectNone();
        boxes->answers = {MsgAnswer::Ok};
        (window.get()->*c.action)();
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, QString::fromUtf8(c.notice));
        EXPECT_EQ(boxes->shown[0].title, kKavoTitle);
        EXPECT_EQ(ids(), QStringLiteral("A1"));  // refreshed
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(BatchActionsTest, FinishedBatchAsksBeforeTheCatalogueOpens)
{
    addBatch(QStringLiteral("F1"), kStateExported, QStringLiteral("2023-03-15 09:00:00"));
    open();
    window->chkViewFinishState->setChecked(true);
    window->cmdSearch_Click();
    ASSERT_EQ(ids(), QStringLiteral("F1"));

    boxes->answers = {MsgAnswer::No};
    window->btnEditJLML_Click();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("档案已处理完成，是否需要重新处理！")});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(batchValue(QStringLiteral("F1"), QStringLiteral("BatchState")).toString(), kStateExported);

    boxes->shown.clear();
    QString catalogueBatch;
    answerModal = [&](QDialog& d) {
        if (auto* z = qobject_cast<frmZhuLu*>(&d)) catalogueBatch = z->mBatchID;
    };
    boxes->answers = {MsgAnswer::Yes};
    QTest::mouseClick(window->btnEditJLML, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("frmZhuLu")});
    EXPECT_EQ(catalogueBatch, QStringLiteral("F1"));
}

TEST_F(BatchActionsTest, CatalogueOfAScannedOrCataloguedBatchWarnsFirst)
{
    const struct {
        const QString state;
        bool warns;
    } cases[] = {{kStateScanned, true}, {kStateCatalogued, true}, {kStateCreated, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        const QString id = QStringLiteral("C%1").arg(n++);
        addBatch(id, c.state, QStringLiteral("2023-03-15 09:00:0%1").arg(n));
        open();
        boxes->shown.clear();
        opened.clear();
        select(rowOf(id));
        if (c.warns) boxes->answers = {MsgAnswer::Ok};
        window->btnEditJLML_Click();
        EXPECT_EQ(boxesWith(QStringLiteral("丢页的可能")), c.warns ? 1 : 0);
        EXPECT_EQ(opened, QStringList{QStringLiteral("frmZhuLu")});
    }
}

TEST_F(BatchActionsTest, ScanActionIsUnavailableWithoutTheWorkspace)
{
    open();
    EXPECT_FALSE(window->cmdScan->isEnabled());
    EXPECT_FALSE(window->cmdScan->toolTip().isEmpty());
}

TEST_F(BatchActionsTest, ScanOfANewBatchOpensTheCatalogueFirst)
{
    addBatch(QStringLiteral("S1"), kStateCreated, QStringLiteral("2023-03-15 09:00:00"), {}, 12);
    QStringList workspaces;
    open();
    window->openScanWorkspace = [&](const QString& id) { workspaces << id + u'@' + app().RootPath; };
    window->updateScanAvailability();
    EXPECT_TRUE(window->cmdScan->isEnabled());

    // Catalogue closed without a commit: the refusal follows.
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    QTest::mouseClick(window->cmdScan, Qt::LeftButton);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("请先编辑档案目录，然后再进行档案扫描！"),
                                    QStringLiteral("档案目录为空，不能进行档案扫描！")}));
    EXPECT_EQ(boxes->shown[1].icon, MsgIcon::Critical);
    EXPECT_EQ(opened, QStringList{QStringLiteral("frmZhuLu")});
    EXPECT_TRUE(workspaces.isEmpty());

    // Catalogue committed in the window: the workspace opens on the batch folder.
    boxes->shown.clear();
    answerModal = [&](QDialog&) { addEntry(QStringLiteral("S1"), 1, QStringLiteral("doc1"), 12); };
    select(0);
    boxes->answers = {MsgAnswer::Ok};  // the catalogue comes first
    window->cmdScan_Click();
    EXPECT_EQ(workspaces, QStringList{QStringLiteral("S1@") + path(QStringLiteral("Batchs/S1"))});
}

TEST_F(BatchActionsTest, NewBatchSequence)
{
    QStringList workspaces;
    open();
    window->openScanWorkspace = [&](const QString& id) { workspaces << id; };

    // Cancelled dialog: nothing else opens.
    window->btnAdd_Click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("frmNewBatch")});

    // Created, catalogue committed: the workspace follows; the list is not refreshed.
    opened.clear();
    answerModal = [&](QDialog& d) {
        if (auto* nb = qobject_cast<frmNewBatch*>(&d)) {
            nb->txtDNNO->setText(QStringLiteral("  N 1 "));
            nb->cmdOK_Click();
        } else if (auto* z = qobject_cast<frmZhuLu*>(&d)) {
            addEntry(z->mBatchID, 1, QStringLiteral("doc1"), 3);
        }
    };
    QTest::mouseClick(window->btnAdd, Qt::LeftButton);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("frmNewBatch"), QStringLiteral("frmZhuLu")}));
    EXPECT_EQ(workspaces, QStringList{QStringLiteral("N 1")});
    EXPECT_EQ(batchValue(QStringLiteral("N 1"), QStringLiteral("BatchState")).toString(), kStateCreated);
    EXPECT_EQ(window->batches()->rowCount(), 0);
    EXPECT_FALSE(exists(QStringLiteral("Batchs/N 1")));  // the dialog makes no folder
}

TEST_F(BatchActionsTest, DeleteRemovesRowsAndFolderAfterConfirmation)
{
    addBatch(QStringLiteral("D1"), kStateScanned, QStringLiteral("2023-03-15 09:00:00"));
    addBatch(QStringLiteral("D2"), kStateCreated, QStringLiteral("2023-03-15 09:00:01"));
    addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
    addEntry(QStringLiteral("D2"), 1, QStringLiteral("doc"), 2);
    Conn().Execute(QStringLiteral("INSERT INTO T_BatchLog(BatchID,LogText) VALUES('D1','x'),('D2','y')"));
    makeFolder(QStringLiteral("Batchs/D1/doc"));
    makeFolder(QStringLiteral("Batchs/D2/doc"));
    open();

    // The question is a real box: Cancel and Esc keep the batch, OK deletes it.
    RealBoxes real;
    select(rowOf(QStringLiteral("D1")));
    real.press(QMessageBox::Cancel).pressKey(Qt::Key_Escape);
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    ASSERT_EQ(real.shown.size(), 2);
    EXPECT_EQ(real.shown[0].text, QStringLiteral("确认删除档案【D1】？"));
    EXPECT_EQ(real.shown[0].title, QStringLiteral("提醒"));
    EXPECT_EQ(real.shown[0].buttons.size(), 2);  // OK and Cancel
    EXPECT_EQ(count(QStringLiteral("T_BatchInfo"), QStringLiteral("D1")), 1);
    EXPECT_TRUE(exists(QStringLiteral("Batchs/D1/doc/keep.txt")));

    real.press(QMessageBox::Ok);
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    EXPECT_TRUE(real.done());
    for (const char* table : {"T_BatchInfo", "T_JNML_Auto", "T_BatchLog"}) {
        EXPECT_EQ(count(QString::fromLatin1(table), QStringLiteral("D1")), 0) << table;
        EXPECT_EQ(count(QString::fromLatin1(table), QStringLiteral("D2")), 1) << table;
    }
    EXPECT_FALSE(exists(QStringLiteral("Batchs/D1")));
    EXPECT_TRUE(exists(QStringLiteral("Batchs/D2/doc/keep.txt")));
    EXPECT_EQ(ids(), QStringLiteral("D2"));
    EXPECT_EQ(real.shown.size(), 3);  // the question only: a deletion says nothing more
}

TEST_F(BatchActionsTest, DeleteOfANumberThatWouldEscapeTheBatchTreeDeletesNoFolder)
{
    makeFolder(QStringLiteral("Batchs/other"));
    makeFolder(QStringLiteral("outside"));
    const QString names[] = {QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../outside"),
                             QStringLiteral("other/.."), QStringLiteral("/")};
    int n = 0;
    for (const QString& id : names) addBatch(id, kStateCreated, QStringLiteral("2023-03-15 09:00:%1").arg(n++, 2, 10, QChar(u'0')));
    open();
    for (const QString& id : names) {
        SCOPED_TRACE(id.toStdString());
        const int row = rowOf(id);
        ASSERT_GE(row, 0);
        select(row);
        boxes->answers = {MsgAnswer::Ok};
        window->btnDelete_Click();
        EXPECT_EQ(count(QStringLiteral("T_BatchInfo"), id), 0);
        EXPECT_TRUE(exists(QStringLiteral("Batchs/other/keep.txt")));
        EXPECT_TRUE(exists(QStringLiteral("outside/keep.txt")));
        EXPECT_TRUE(exists(QStringLiteral("Batchs")));
    }
    EXPECT_EQ(window->batches()->rowCount(), 0);
}

// The program is killed at each step of a deletion in turn (a child process
// ends itself there, as kill -9 would). Afterwards the batch is either still
// listed, and a second deletion finishes it, or gone with its folder: no
// half-deleted folder stays under its number for a new batch of that number.
TEST_F(BatchActionsTest, ADeletionKilledAtAnyStepIsFinishedOrLeavesNoFolderUnderTheNumber)
{
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE(killAt);
        ASSERT_TRUE(CheckConnection());
        addBatch(QStringLiteral("D1"), kStateScanned, QStringLiteral("2023-03-15 09:00:00"));
        addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
        makeFolder(QStringLiteral("Batchs/D1/doc"));
        CloseConnection();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            detail::setDeleteBatchStepHook([&](int step) {
                if (step == killAt) _exit(9);
            });
            _exit(DeleteBatch(QStringLiteral("D1")) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const bool finished = WEXITSTATUS(status) == 0;
        ASSERT_TRUE(finished || WEXITSTATUS(status) == 9);

        ASSERT_TRUE(CheckConnection());
        if (count(QStringLiteral("T_BatchInfo"), QStringLiteral("D1")) == 1) {
            EXPECT_FALSE(finished);
            EXPECT_TRUE(DeleteBatch(QStringLiteral("D1")));
        }
        for (const char* table : {"T_BatchInfo", "T_JNML_Auto"})
            EXPECT_EQ(count(QString::fromLatin1(table), QStringLiteral("D1")), 0) << table;
        EXPECT_FALSE(exists(QStringLiteral("Batchs/D1")));
        if (finished) break;
    }
}

TEST_F(BatchActionsTest, DeleteIsOneTransaction)
{
    addBatch(QStringLiteral("D1"), kStateCreated, QStringLiteral("2023-03-15 09:00:00"));
    addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
    makeFolder(QStringLiteral("Batchs/D1"));
    open();
    Conn().Execute(QStringLiteral("DROP TABLE T_BatchLog"));  // the last statement fails
    select(0);
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};  // the question, then the failure
    window->btnDelete_Click();
    ASSERT_EQ(boxes->shown.size(), 2);
    EXPECT_TRUE(boxes->shown[1].text.startsWith(QStringLiteral("删除档案时出错 Err:")));
    EXPECT_EQ(count(QStringLiteral("T_BatchInfo"), QStringLiteral("D1")), 1);
    EXPECT_EQ(count(QStringLiteral("T_JNML_Auto"), QStringLiteral("D1")), 1);
    EXPECT_TRUE(exists(QStringLiteral("Batchs/D1/keep.txt")));
}

// A deletion the database refuses (it is read-only) says which batch was
// not deleted and that its rows and pages are all kept, and they are.
TEST_F(BatchActionsTest, ARefusedDeletionNamesTheBatchAndWhatWasKept)
{
    addBatch(QStringLiteral("D1"), kStateScanned, QStringLiteral("2023-03-15 09:00:00"));
    addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
    makeFolder(QStringLiteral("Batchs/D1/doc"));
    open();
    select(rowOf(QStringLiteral("D1")));
    Conn().Execute(QStringLiteral("PRAGMA query_only=1"));
    RealBoxes real;
    real.press(QMessageBox::Ok).press(QMessageBox::Ok);
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    Conn().Execute(QStringLiteral("PRAGMA query_only=0"));
    EXPECT_TRUE(real.done());
    ASSERT_EQ(real.shown.size(), 2);
    EXPECT_EQ(real.shown[1].text,
              QStringLiteral("删除档案时出错 Err:数据库文件不能写入（attempt to write a readonly database）\n"
                             "档案【D1】没有删除：档案信息、目录和扫描页都已保留。"));
    for (const char* table : {"T_BatchInfo", "T_JNML_Auto"})
        EXPECT_EQ(count(QString::fromLatin1(table), QStringLiteral("D1")), 1) << table;
    EXPECT_TRUE(exists(QStringLiteral("Batchs/D1/doc/keep.txt")));
    EXPECT_EQ(ids(), QStringLiteral("D1"));
}

// A batch folder that cannot be moved aside (here a mount point, which
// neither moves nor goes) keeps the batch: its rows are not deleted while its
// pages stay under its number, where a batch registered again under that
// number would take them for its own.
TEST_F(BatchActionsTest, ABatchWhoseFolderCannotGoIsNotDeleted)
{
    addBatch(QStringLiteral("D1"), kStateScanned, QStringLiteral("2023-03-15 09:00:00"));
    addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, path(QStringLiteral("Batchs/D1")), 2 * 1024 * 1024);
    makeFolder(QStringLiteral("Batchs/D1/doc"));
    open();
    select(rowOf(QStringLiteral("D1")));
    RealBoxes real;
    real.press(QMessageBox::Ok).press(QMessageBox::Ok);
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    ASSERT_EQ(real.shown.size(), 2);
    EXPECT_EQ(real.shown[1].text, QStringLiteral("档案包【D1】的文件夹无法删除，档案没有删除！"));
    for (const char* table : {"T_BatchInfo", "T_JNML_Auto"})
        EXPECT_EQ(count(QString::fromLatin1(table), QStringLiteral("D1")), 1) << table;
    EXPECT_TRUE(exists(QStringLiteral("Batchs/D1/doc/keep.txt")));
    EXPECT_EQ(ids(), QStringLiteral("D1"));
}

TEST_F(BatchActionsTest, ExportToolHelpFieldSettingsAndExit)
{
    open();
    EXPECT_EQ(exportToolCalls, 1);
    QTest::mouseClick(window->btnOutput, Qt::LeftButton);
    EXPECT_EQ(exportToolCalls, 2);

    QTest::mouseClick(window->btnHelp, Qt::LeftButton);
    ASSERT_EQ(helpPages.size(), 1);
    EXPECT_EQ(helpPages[0], QUrl::fromLocalFile(path(kHelpPage)));
    // The page ships in the program folder of the build.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(KAVO_BIN_DIR "/") + kHelpPage));

    QTest::mouseClick(window->btnJLMLSetting, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("frmJLMLFieldSetting")});

    QTest::mouseClick(window->btnExit, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
