// A batch already scanned and split: each entry's pages lie in the folder of
// its name. A commit whose catalogue no longer has a name that holds pages
// (the entry renamed or deleted) leaves those pages outside every entry: the
// workspace no longer shows or counts them, while the export still delivers
// them under the old name. The commit names them and asks first.
#include "../../bench/sample_pages.h"
#include "catalogue_fixture.h"
#include "foundation/core/app_context.h"
#include "foundation/core/batch_lock.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/imaging/image_save.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace kavo;
using namespace kavo::test;

namespace {

class ScannedEntriesCommitTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        setNameAndPages();
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,1,'E1','2'),(?,2,'E2','1')"),
                       {batch, batch});
        // The pages as the split left them: two in E1, one in E2.
        app().RootPath = GetBatchFolder(batch);
        unsigned seed = 1;
        for (const auto& [name, pages] : {std::pair{"E1", 2}, std::pair{"E2", 1}}) {
            const QString doc = QString::fromUtf8(name);
            ASSERT_TRUE(QDir().mkpath(GetDocumentFolder(doc)));
            Document d;
            ASSERT_TRUE(d.CreateDocument(doc));
            for (int p = 0; p < pages; ++p) {
                const QString page = GeneratePageName(GetDocumentFolder(doc));
                imaging::SaveSettings s;
                s.fileName = GetPageImagePath(doc, page);
                s.tiffCompression = imaging::SaveCode::TiffG4;
                ASSERT_EQ(imaging::saveImageFile(imaging::Image(bench::textPage(seed++)), s), 0);
                ASSERT_TRUE(d.AddPage(page));
            }
            ASSERT_TRUE(d.SaveDocument());
        }
        app().RootPath.clear();
    }
};

// Whether another process holds the batch's lock, asked without taking it:
// a probe that took it, even for a moment, could refuse the other's commit.
bool lockHeldElsewhere(const QString& batchFolder)
{
    const int fd = ::open(QFile::encodeName(BatchLock::lockFileOf(batchFolder)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

}  // namespace

TEST_F(ScannedEntriesCommitTest, ACommitThatLeavesScannedPagesOutsideEveryEntryAsksFirst)
{
    const QString before = stored(2);
    const struct {
        const char* change;
        const char* asks;  // nullptr: only the usual question
        const char* after;
    } cases[] = {
        {"rename", "【E1】2页", "1:E1-正,2|2:E2,1"},
        {"delete", "【E2】1页", "1:E1,2"},
        {"insert", nullptr, "1:E0,1|2:E1,2|3:E2,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto WHERE BatchID=?"), {batch});
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,1,'E1','2'),(?,2,'E2','1')"),
                       {batch, batch});
        open();
        const QString change = QString::fromUtf8(c.change);
        if (change == QLatin1String("rename")) {
            select(0);
            real->press(QMessageBox::Ok);
            click("btnEdit");
            type({"E1-正", "2"});
            click("btnEdit");
        } else if (change == QLatin1String("delete")) {
            select(1);
            real->press(QMessageBox::Ok);
            click("btnDel");
        } else {
            select(0);
            type({"E0", "1"});
            click("btnInsert");
        }
        real->shown.clear();
        if (c.asks) {
            // "No" writes nothing and keeps the window open with its rows.
            real->press(QMessageBox::No);
            click("btnCommit");
            ASSERT_EQ(real->shown.size(), 1);
            EXPECT_EQ(real->shown[0].text,
                      QStringLiteral("档案【A-001】中以下条目已有扫描页，提交后的目录中没有同名的条目，这些页将不再属于任何条目"
                                     "（扫描窗口中不再显示，导出时仍以原名称输出）：\n") +
                          QString::fromUtf8(c.asks) + QStringLiteral("\n是否继续提交？"));
            EXPECT_EQ(real->shown[0].icon, QMessageBox::Warning);
            EXPECT_EQ(stored(2), before);
            EXPECT_EQ(window->result(), int(QDialog::Rejected));
            real->press(QMessageBox::Yes);
        }
        real->press(QMessageBox::Yes);
        click("btnCommit");
        EXPECT_TRUE(real->done());
        EXPECT_EQ(real->shown.last().text, QStringLiteral("确认提交档案【A-001】？"));
        EXPECT_EQ(window->result(), int(QDialog::Accepted));
        EXPECT_EQ(stored(2), QString::fromUtf8(c.after));
        window.reset();
    }
}

// Another operator's commit of the batch killed part-way (while it waits for
// the database, holding the batch): the stored catalogue is as it was, the
// batch is free again, and the window opened again commits.
TEST_F(ScannedEntriesCommitTest, ACommitKilledPartWayLeavesTheCatalogueAndFreesTheBatch)
{
    const QString before = stored(2);
    const QString folder = GetBatchFolder(batch);
    Conn().Execute(QStringLiteral("BEGIN IMMEDIATE"));  // the other commit waits for this
    QProcess other;
    other.start(QStringLiteral(KAVO_CATALOGUE_COMMITTER), {path(QString()), batch, QStringLiteral("E3"), QStringLiteral("1")});
    ASSERT_TRUE(other.waitForStarted(30000));
    // Inside its commit once it holds the batch.
    for (;;) {
        if (lockHeldElsewhere(folder)) break;
        ASSERT_EQ(other.state(), QProcess::Running) << other.readAllStandardOutput().toStdString();
        QTest::qWait(5);
    }
    other.kill();
    ASSERT_TRUE(other.waitForFinished(30000));
    Conn().Execute(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(stored(2), before);

    open();
    type({"E3", "1"});
    click("btnAdd");
    real->press(QMessageBox::Yes);
    click("btnCommit");
    EXPECT_TRUE(real->done());
    EXPECT_EQ(window->result(), int(QDialog::Accepted));
    EXPECT_EQ(stored(2), QStringLiteral("1:E1,2|2:E2,1|3:E3,1"));
}
