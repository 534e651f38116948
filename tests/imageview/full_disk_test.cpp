// A page operation and its save with the batch folder on a small file system
// that fills up at each moment of the write in turn: the page file holds the
// old page or the whole new one, never a cut one; a failed save says so and
// keeps the edit; once space is freed the same save goes through.
#include "page_fixture.h"
#include "view_fixture.h"
#include "support/small_disk.h"

#include <QFile>

namespace kavo::test {
namespace {

using FullDiskSave = ViewFixture;

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(FullDiskSave, RotatedPageIsSavedWholeOrNotAtAll)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 2 * 1024 * 1024);
    int failures = 0;
    bool saved = false;
    for (qint64 room = 0; !saved && room < 1024 * 1024; room += 16 * 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        QDir(GetDocumentFolder(QStringLiteral("R"))).removeRecursively();
        openImage(noisyPage(600, 300, 8));
        const QString file = view->ImgView(0)->SaveFileName;
        const QByteArray before = bytesOf(file);
        ASSERT_TRUE(disk.leaveFree(room));
        view->ImgView(0)->RotateBy(90);
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
        view->IO_SaveCurrentPage();
        const auto facts = imaging::testutil::tiffFacts(file);
        ASSERT_TRUE(facts.ok);
        saved = facts.width == 300;
        if (saved) {
            EXPECT_TRUE(boxes->shown.isEmpty());
            boxes->answers.clear();
            continue;
        }
        ++failures;
        EXPECT_EQ(bytesOf(file), before);
        ASSERT_FALSE(boxes->shown.isEmpty());
        EXPECT_EQ(boxes->shown.last().text,
                  QStringLiteral("保存失败，请重试!\n原因：页面文件【%1】不能写入：磁盘已满（No space left on device）").arg(file));
        EXPECT_EQ(view->ImgView(0)->PixelWidth(), 300);  // the edit is kept
        // Space freed: the same save, again.
        disk.freeBallast();
        boxes->answers.clear();
        view->IO_SaveCurrentPage();
        EXPECT_EQ(imaging::testutil::tiffFacts(file).width, 300u);
        EXPECT_EQ(QDir(GetDocumentFolder(QStringLiteral("R"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    EXPECT_TRUE(saved);
    EXPECT_GT(failures, 2);
}

}  // namespace
}  // namespace kavo::test
