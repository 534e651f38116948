// An edited page saved from the scan screen (Space, Ctrl+S) onto a batch
// folder whose disk fills up at each moment of the save in turn: the box of a
// save cut short names the full disk, the page file keeps its old page, and
// once there is room the same key saves the edit.
#include "runner_fixture.h"

#include "imageview/image_view.h"
#include "scanning/scan_view.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"

#include "../../bench/sample_pages.h"

#include <QFile>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class FullDiskSave : public RunnerFixture {
protected:
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
};

}  // namespace

TEST_F(FullDiskSave, TheSaveBoxNamesTheFullDisk)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 2 * 1024 * 1024);
    const QStringList names = makeDocument(QStringLiteral("doc"), 3);
    for (int p = 0; p < 3; ++p) {
        // A typed page as the scanner stores it (1-bit, G4).
        imaging::Image page(bench::textPage(unsigned(p + 1)));
        imaging::SaveSettings s;
        s.fileName = GetPageImagePath(QStringLiteral("doc"), names[p]);
        s.format = imaging::SaveCode::FormatTiffBitonal;
        s.tiffCompression = imaging::SaveCode::TiffG4;
        ASSERT_EQ(imaging::saveImageFile(page, s), 0);
    }
    const QString full = QStringLiteral("磁盘已满（No space left on device）");
    for (const Qt::KeyboardModifiers save : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        SCOPED_TRACE(save == Qt::NoModifier ? "Space" : "Ctrl+S");
        ScanView view(nullptr, backend);
        view.resize(1100, 760);
        view.LoadImage(QStringLiteral("doc"));
        view.show();
        const int page = save == Qt::NoModifier ? 1 : 2;
        view.ImageView1->SelectPage(int16_t(page));
        const QString file = GetPageImagePath(QStringLiteral("doc"), names[page - 1]);
        const QByteArray before = bytes(file);
        int failures = 0;
        bool saved = false;
        for (qint64 room = 0; !saved && room < 1024 * 1024; room += 16 * 1024) {
            SCOPED_TRACE(room);
            disk.freeBallast();
            QTest::keyClick(view.ImageView1, Qt::Key_W);  // a quarter turn, in the view only
            ASSERT_TRUE(disk.leaveFree(room));
            RealBoxes real;
            real.press(QMessageBox::Ok);
            QTest::keyClick(view.ImageView1, save == Qt::NoModifier ? Qt::Key_Space : Qt::Key_S, save);
            saved = bytes(file) != before;
            if (saved) {
                EXPECT_TRUE(real.shown.isEmpty());
                real.dropQueued();
                continue;
            }
            ++failures;
            EXPECT_TRUE(real.done());
            ASSERT_EQ(real.shown.size(), 1);
            EXPECT_TRUE(real.shown[0].text.startsWith(QStringLiteral("保存失败，请重试!")));
            EXPECT_TRUE(real.shown[0].text.contains(full)) << real.shown[0].text.toStdString();
            EXPECT_EQ(view.SelectedPageNum(), page);  // the screen stays on the page
        }
        EXPECT_TRUE(saved);
        EXPECT_GT(failures, 2);
        disk.freeBallast();
    }
}
