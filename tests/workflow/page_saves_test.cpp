// Saving the shown page from the workspace (Space: 保存并下一页, Ctrl+S) writes
// the page file only when the operator changed the page: a page that was
// only looked at keeps its file as it is, byte for byte (a colour page would
// otherwise be encoded as JPEG once more at every press).
#include "scan_main_fixture.h"

#include "imageview/image_view.h"
#include "platform/imaging/image_save.h"
#include "scanning/scan_view.h"
#include "support/page_forms.h"
#include "support/real_boxes.h"

#include <QCheckBox>
#include <QFile>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

class PageSaves : public ScanMainTest {
protected:
    // How a page file of the entry was written.
    struct Form {
        const char* name;
        int bits;         // 24 colour, 8 grey, 1 black and white
        int compression;  // in the TIFF
    };
    static constexpr Form kForms[] = {
        {"colour, JPEG in TIFF (as imports store it)", 24, imaging::SaveCode::TiffJpeg},
        {"colour, LZW", 24, imaging::SaveCode::TiffLzw},
        {"grey, LZW", 8, imaging::SaveCode::TiffLzw},
        {"black and white, G4", 1, imaging::SaveCode::TiffG4},
    };

    void SetUp() override
    {
        ScanMainTest::SetUp();
        addEntry(1, QStringLiteral("E1"), QStringLiteral("5"));
        ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E1"))));
        QString list;
        // One page of each form, then a last page.
        for (int p = 1; p <= 5; ++p) {
            const Form& form = kForms[std::min(p, 4) - 1];
            writePage(file(p), unsigned(p), form.bits, form.compression);
            list += pageName(p) + u'$';
        }
        ASSERT_TRUE(writeText(docFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"), list));
        w = open(5);
        w->resize(1366, 740);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ASSERT_EQ(view().PageCount(), 5);
    }
    void TearDown() override
    {
        w.reset();
        ScanMainTest::TearDown();
    }

    // A part of a realistic colour scan, as colour, grey or black and white.
    static void writePage(const QString& path, unsigned seed, int bits, int compression)
    {
        imaging::PixPtr pix = forms::colourPart(seed);
        if (bits <= 8) pix = imaging::adopt(pixConvertRGBToLuminance(pix.get()));
        if (bits == 1) pix = imaging::adopt(pixThresholdToBinary(pix.get(), 160));
        pixSetResolution(pix.get(), 300, 300);
        imaging::SaveSettings s;
        s.fileName = path;
        s.tiffCompression = compression;
        ASSERT_EQ(imaging::saveImageFile(imaging::Image(std::move(pix)), s), 0) << path.toStdString();
    }
    QString file(int page) const { return pageFile(QStringLiteral("E1"), pageName(page)); }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QSize sizeOf(const QString& path)
    {
        imaging::ImageControl c;
        c.setImageFile(path);
        return QSize(c.PixelWidth(), c.PixelHeight());
    }
    ImageView& view() { return *w->ScanView1->ImageView1; }
    // A key pressed on the page the workspace shows, as the operator presses it.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view().ImgView(0), k, m); }
    void clickPageTool(const char* name)
    {
        for (QToolBar* bar : view().findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (a->objectName() == QLatin1String(name) && bar->widgetForAction(a) &&
                    bar->widgetForAction(a)->isVisible())
                    return QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
        ADD_FAILURE() << name << " is not on a bar";
    }

    std::unique_ptr<FrmScanMain> w;
};

// Space and Ctrl+S on a page the operator did not change: its file stays
// byte for byte the same file, and Space still goes on to the next page. A
// page turned first (W) is written, by either key.
TEST_F(PageSaves, OnlyAChangedPageIsWritten)
{
    RealBoxes real;  // no box may come up
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        bool pagesOn;
    } saves[] = {{"Space", Qt::NoModifier, Qt::Key_Space, true}, {"Ctrl+S", Qt::ControlModifier, Qt::Key_S, false}};
    for (const auto& save : saves) {
        for (int p = 1; p <= 4; ++p) {
            SCOPED_TRACE(std::string(save.name) + ", " + kForms[p - 1].name);
            view().SelectPage(int16_t(p));
            const QByteArray before = bytes(file(p));
            const unsigned long long node = inode(file(p));
            ASSERT_FALSE(before.isEmpty());
            key(save.key, save.modifiers);
            EXPECT_TRUE(bytes(file(p)) == before) << "the unchanged page was written again";
            EXPECT_EQ(inode(file(p)), node);
            EXPECT_EQ(view().SelectedPageNum().toInt(), save.pagesOn ? p + 1 : p);
        }
    }
    for (const auto& save : saves) {
        for (int p = 1; p <= 4; ++p) {
            SCOPED_TRACE(std::string(save.name) + " after a turn, " + kForms[p - 1].name);
            view().SelectPage(int16_t(p));
            const QSize before = sizeOf(file(p));
            key(Qt::Key_W);  // a quarter turn
            key(save.key, save.modifiers);
            EXPECT_EQ(sizeOf(file(p)), before.transposed());
            EXPECT_EQ(view().SelectedPageNum().toInt(), save.pagesOn ? p + 1 : p);
        }
    }
    EXPECT_TRUE(real.shown.isEmpty());
}

// A turn saved at once (the page toolbar's turn with 保存 ticked), then taken
// back (H): the file holds the turned page, the screen the page as it was,
// so Space writes that back.
TEST_F(PageSaves, ATurnSavedAndTakenBackIsWrittenBack)
{
    RealBoxes real;  // no box may come up
    view().SelectPage(1);
    const QSize before = sizeOf(file(1));
    auto* save = view().findChild<QCheckBox*>(QStringLiteral("chkRotateSave"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(save->isChecked());
    clickPageTool("Right90");
    ASSERT_EQ(sizeOf(file(1)), before.transposed());
    key(Qt::Key_H);  // 撤消上一步处理
    ASSERT_EQ(view().ImgView(0)->PixelWidth(), before.width());
    key(Qt::Key_Space);
    EXPECT_EQ(sizeOf(file(1)), before);
    EXPECT_EQ(view().SelectedPageNum().toInt(), 2);
    EXPECT_TRUE(real.shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
