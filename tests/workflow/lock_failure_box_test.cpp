// A batch whose lock cannot be taken (its folder lies on a disk that cannot be
// written) is refused with one box that says why in Chinese.
#include "scan_main_fixture.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"

namespace kavo::test {
namespace {

class LockFailureBox : public ScanMainTest {};

TEST_F(LockFailureBox, TheWorkspaceSaysWhyTheBatchCannotBeLocked)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().BatchsPath, 1024 * 1024);
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    ASSERT_TRUE(disk.setReadOnly(true));
    FrmScanMain w(nullptr, backend);
    RealBoxes real;
    real.press(QMessageBox::Ok);
    EXPECT_FALSE(w.OpenBatchEx(batch));
    EXPECT_TRUE(real.done());
    ASSERT_EQ(real.shown.size(), 1);
    const QString text = real.shown[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("档案包【B-1】无法加锁，不能打开：无法建立锁文件【"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("】：磁盘只读，不能写入（Read-only file system）"))) << text.toStdString();
    ASSERT_TRUE(disk.setReadOnly(false));
}

}  // namespace
}  // namespace kavo::test
