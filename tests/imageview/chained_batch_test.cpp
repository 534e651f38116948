// Clean-up operations run one after the other over the same pages in batch
// mode, as the operator chains them from the batch panel: each page file is
// decoded once, by the first operation, and the files written are the same as
// when every operation reads its pages from disk. A damaged page, or a page
// changed or damaged on disk between two operations, is read from its file.
#include "../../bench/sample_pages.h"
#include "imageview/frm_page_area.h"
#include "imageview/page_batch.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "ops_view_fixture.h"

#include <QPushButton>
#include <QTest>

#include <functional>

using namespace kavo;
using namespace kavo::test;

namespace {

class ChainedBatch : public OpsViewFixture {
protected:
    void chooseAllPages()
    {
        script.then<frmPageArea>([](frmPageArea& d) {
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
    }
    // Typed A4 pages, page `damagedPage` (from 1; 0 for none) made damaged.
    QStringList openTypedPages(int count, int damagedPage)
    {
        QList<imaging::Image> pages;
        for (int i = 1; i <= count; ++i) pages << imaging::Image(bench::textPage(unsigned(i)));
        const QStringList names = openPages(pages);
        if (damagedPage) {
            QByteArray data = bytes(file(names[damagedPage - 1]));
            data.truncate(data.size() / 2);
            writeBytes(file(names[damagedPage - 1]), data);
        }
        return names;
    }
    static void writeBytes(const QString& path, const QByteArray& data)
    {
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // The operations in their order; `between` runs after each but the last.
    // Returns the page files read by each operation.
    QList<int> runChain(const std::function<void()>& between = {})
    {
        const QList<std::function<void()>> chain = {[this] { view->IO_Deskew(true); },
                                                    [this] { view->IO_Despeckle(true); },
                                                    [this] { view->IO_Rotate(90, true); }};
        QList<int> reads;
        for (int k = 0; k < chain.size(); ++k) {
            chooseAllPages();
            const int before = pageops::detail::batchPageFileReads();
            chain[k]();
            reads << pageops::detail::batchPageFileReads() - before;
            if (between && k + 1 < chain.size()) between();
        }
        EXPECT_TRUE(script.done());
        return reads;
    }
    QMap<QString, QByteArray> pageFiles(const QStringList& names)
    {
        QMap<QString, QByteArray> out;
        for (const QString& n : names) out[n] = bytes(file(n));
        return out;
    }
};

}  // namespace

TEST_F(ChainedBatch, EachPageIsDecodedOnceAndTheFilesAreTheSame)
{
    const QStringList names = openTypedPages(4, 3);
    const auto original = pageFiles(names);
    const QString failed = QStringLiteral("以下页未能处理，页文件保持原样：3]");

    // Every operation reads every page from its file: each file is written
    // anew (as another program would) between the operations.
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Ok};
    runChain([&] {
        for (const QString& n : names) writeBytes(file(n), bytes(file(n)));
    });
    const auto fromFiles = pageFiles(names);
    ASSERT_EQ(boxes->shown.size(), 3);

    // The chain as the operator runs it, from the same page files.
    for (const QString& n : names) writeBytes(file(n), original[n]);
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::Ok};
    const QList<int> reads = runChain();
    EXPECT_EQ(reads, (QList<int>{4, 1, 1}));  // after the first, only the damaged page
    EXPECT_EQ(pageFiles(names), fromFiles);
    ASSERT_EQ(boxes->shown.size(), 3);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("自动去歪斜时失败 [错误-") + failed);
    EXPECT_EQ(boxes->shown[1].text, QStringLiteral("自动去噪点时失败 [错误-") + failed);
    EXPECT_EQ(boxes->shown[2].text, QStringLiteral("旋转图像时失败 [错误-") + failed);
    EXPECT_EQ(bytes(file(names[2])), original[names[2]]);

    // The pages are the clean-up chain's: deskewed, despeckled, turned.
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(i + 1);
        imaging::PixPtr page = bench::textPage(unsigned(i + 1));
        imaging::PixPtr straight = imaging::cleanup::StraightenBitonal(page.get(), 0.2, 50, 0xFFFFFF, false, 80);
        imaging::PixPtr clean = imaging::cleanup::RemoveSpecksBitonal(straight.get(), 2, 2);
        imaging::PixPtr turned = imaging::adopt(pixRotateOrth(clean.get(), 3));
        const imaging::Image written = load(file(names[i]));
        ASSERT_FALSE(written.isNull());
        l_int32 same = 0;
        pixEqual(written.pix(), turned.get(), &same);
        EXPECT_TRUE(same);
        EXPECT_EQ(written.dpiX(), 300);
    }
}

// Between two operations one page is replaced by another program and one is
// damaged on disk: the next operation reads both from their files, turns the
// new page and leaves the damaged one as it is.
TEST_F(ChainedBatch, PagesChangedOnDiskAreReadFromTheirFiles)
{
    const QStringList names = openTypedPages(3, 0);
    chooseAllPages();
    view->IO_Deskew(true);
    ASSERT_TRUE(boxes->shown.isEmpty());

    const imaging::Image replacement(bench::textPage(9));
    imaging::SaveSettings s;
    s.fileName = file(names[0]);
    s.format = imaging::SaveCode::FormatTiffBitonal;
    s.tiffCompression = imaging::SaveCode::TiffG4;
    ASSERT_EQ(imaging::saveImageFile(replacement, s), 0);
    QByteArray damaged = bytes(file(names[1]));
    damaged.truncate(damaged.size() - 4000);
    writeBytes(file(names[1]), damaged);

    chooseAllPages();
    boxes->answers = {MsgAnswer::Ok};
    const int before = pageops::detail::batchPageFileReads();
    view->IO_Rotate(90, true);
    EXPECT_EQ(pageops::detail::batchPageFileReads() - before, 2);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("旋转图像时失败 [错误-以下页未能处理，页文件保持原样：2]"));
    EXPECT_EQ(bytes(file(names[1])), damaged);
    imaging::PixPtr turned = imaging::adopt(pixRotateOrth(replacement.pix(), 3));
    l_int32 same = 0;
    pixEqual(load(file(names[0])).pix(), turned.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(load(file(names[2])).width(), bench::kPageH);
}
