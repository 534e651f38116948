// The list shows the batches as the last search found them; another main
// program (a real second process) deletes, re-creates or catalogues a listed
// batch before the operator acts on its row. The actions act on the batch as
// it is stored now: a batch gone or re-created since is left alone, and the
// questions follow its stored state.
#include "batch_list_fixture.h"
#include "support/real_boxes.h"
#include "foundation/core/app_context.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace kavo::test {
namespace {

const QString kGone = QStringLiteral("档案【D1】在查询之后已被删除或重新创建，列表已刷新，请重新选择！");

class StaleRowsTest : public BatchListTest {
protected:
    // The other main program, in a process of its own.
    void other(const char* program, const QStringList& args)
    {
        QProcess p;
        p.start(QString::fromUtf8(program), QStringList{dir.path()} + args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << p.readAllStandardOutput().toStdString();
    }
    void otherDeletes(const QString& id) { other(KAVO_DATABASE_PEER, {QStringLiteral("kavo"), QStringLiteral("delete"), id}); }
    // Registers the number anew (its remark set, state 完成扫描).
    void otherRegisters(const QString& id) { other(KAVO_DATABASE_PEER, {QStringLiteral("kavo"), QStringLiteral("write"), id}); }

    void openWithWorkspace()
    {
        open();
        window->openScanWorkspace = [this](const QString& id) { workspaces << id + u'@' + app().RootPath; };
        window->updateScanAvailability();
    }
    QStringList workspaces;
};

// The operator presses an action on a row whose batch the other program
// deleted (and perhaps registered again, in another letter case) since the
// search. Nothing opens and nothing is deleted; a box says so and the list
// shows the table as it is now.
TEST_F(StaleRowsTest, AnActionOnABatchDeletedOrReCreatedSinceTheSearchTouchesNothing)
{
    enum Action { Edit, Scan, Delete };
    const struct {
        Action action;
        const char* again;  // the number registered again by the other program, or nullptr
    } cases[] = {{Edit, nullptr}, {Scan, nullptr}, {Delete, nullptr}, {Edit, "d1"}, {Scan, "d1"}, {Delete, "d1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.action) << " " << (c.again ? c.again : "-"));
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto"));
        addBatch(QStringLiteral("D1"), kStateCatalogued, QStringLiteral("2023-03-15 09:00:00"), 1, 2);
        addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Batchs/D1/doc"))));
        openWithWorkspace();
        opened.clear();
        workspaces.clear();
        ASSERT_EQ(ids(), QStringLiteral("D1"));
        select(0);

        RealBoxes real;
        auto otherProgram = [&] {
            otherDeletes(QStringLiteral("D1"));
            if (c.again) otherRegisters(QString::fromUtf8(c.again));
        };
        if (c.action == Delete) {
            // While the deletion's question stands.
            real.onShown = [&](const BoxSeen& box) {
                if (box.text.startsWith(QStringLiteral("确认删除档案"))) otherProgram();
            };
            real.press(QMessageBox::Ok);
        } else {
            otherProgram();
        }
        real.press(QMessageBox::Ok);
        QPushButton* button = c.action == Edit ? window->btnEditJLML : c.action == Scan ? window->cmdScan : window->btnDelete;
        QTest::mouseClick(button, Qt::LeftButton);
        real.onShown = nullptr;

        EXPECT_TRUE(real.done());
        ASSERT_FALSE(real.shown.isEmpty());
        EXPECT_EQ(real.shown.back().text, kGone);
        EXPECT_EQ(real.shown.back().title, QStringLiteral("提醒"));
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(workspaces.isEmpty());
        EXPECT_EQ(count(QStringLiteral("T_JNML_Auto"), QStringLiteral("D1")), 0);
        if (c.again) {
            // The batch registered again is whole, and listed as it is now.
            EXPECT_EQ(batchValue(QStringLiteral("d1"), QStringLiteral("BatchID")).toString(), QStringLiteral("d1"));
            EXPECT_EQ(batchValue(QStringLiteral("d1"), QStringLiteral("BatchState")).toString(), kStateScanned);
            EXPECT_EQ(ids(), QStringLiteral("d1"));
        } else {
            EXPECT_EQ(count(QStringLiteral("T_BatchInfo"), QStringLiteral("D1")), 0);
            EXPECT_EQ(ids(), QString());
        }
        window.reset();
    }
}

// The other program catalogued the batch after the search (the list still
// says 创建档案): the catalogue action warns of lost pages, and the scan
// action opens the workspace without sending the operator to the catalogue
// first.
TEST_F(StaleRowsTest, QuestionsFollowTheStoredStateNotTheListedOne)
{
    for (const bool scan : {false, true}) {
        SCOPED_TRACE(scan ? "scan" : "catalogue");
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto"));
        addBatch(QStringLiteral("C1"), kStateCreated, QStringLiteral("2023-03-15 09:00:00"));
        openWithWorkspace();
        opened.clear();
        workspaces.clear();
        // The other operator's catalogue window commits two entries.
        addEntry(QStringLiteral("C1"), 1, QStringLiteral("doc1"), 2);
        addEntry(QStringLiteral("C1"), 2, QStringLiteral("doc2"), 3);
        other(KAVO_CATALOGUE_COMMITTER, {QStringLiteral("C1")});
        ASSERT_EQ(batchValue(QStringLiteral("C1"), QStringLiteral("BatchState")).toString(), kStateCatalogued);
        ASSERT_EQ(column(BatchListModel::ColState), kStateCreated);  // the list is as searched

        RealBoxes real;
        if (!scan) real.press(QMessageBox::Ok);
        QTest::mouseClick(scan ? window->cmdScan : window->btnEditJLML, Qt::LeftButton);
        EXPECT_TRUE(real.done());
        if (scan) {
            EXPECT_TRUE(real.shown.isEmpty());
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(workspaces, QStringList{QStringLiteral("C1@") + path(QStringLiteral("Batchs/C1"))});
        } else {
            ASSERT_EQ(real.shown.size(), 1);
            EXPECT_EQ(real.shown[0].text, QStringLiteral("如果已扫描档案并且已拆件，插入或删除目录会存在丢页的可能！"));
            EXPECT_EQ(opened, QStringList{QStringLiteral("frmZhuLu")});
        }
        EXPECT_EQ(column(BatchListModel::ColState), kStateCatalogued);  // searched again after the action
        window.reset();
    }
}

// The other program deletes the batch while its catalogue window is open
// here: "提交" stores no catalogue under a number that no batch has any more
// (no workspace could then be opened on it, nor the batch found again); the
// window says so and stays open with the entries.
TEST_F(StaleRowsTest, CatalogueCommitOfABatchDeletedMeanwhileIsRefused)
{
    addBatch(QStringLiteral("D1"), kStateCatalogued, QStringLiteral("2023-03-15 09:00:00"), 1, 2);
    addEntry(QStringLiteral("D1"), 1, QStringLiteral("doc"), 2);
    openWithWorkspace();
    RealBoxes real;
    int result = -1;
    answerModal = [&](QDialog& d) {
        otherDeletes(QStringLiteral("D1"));
        real.press(QMessageBox::Yes).press(QMessageBox::Ok);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnCommit")), Qt::LeftButton);
        result = d.result();
    };
    real.press(QMessageBox::Ok);  // the page-loss warning
    QTest::mouseClick(window->btnEditJLML, Qt::LeftButton);
    EXPECT_TRUE(real.done());
    EXPECT_EQ(opened, QStringList{QStringLiteral("frmZhuLu")});
    EXPECT_NE(result, int(QDialog::Accepted));
    // One box tells the failure, with its cause.
    ASSERT_EQ(real.shown.size(), 3);
    EXPECT_EQ(real.shown[2].text, QStringLiteral("提交档案【D1】失败！\n原因：找不到档案【D1】的记录，它可能已被删除"));
    EXPECT_EQ(count(QStringLiteral("T_JNML_Auto"), QStringLiteral("D1")), 0);
    EXPECT_EQ(count(QStringLiteral("T_BatchInfo"), QStringLiteral("D1")), 0);
}

}  // namespace
}  // namespace kavo::test
