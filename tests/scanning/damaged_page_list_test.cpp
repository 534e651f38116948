// A document whose page list (Doc.dat) is damaged, on the scan control: the
// list is not taken for a shorter or empty one, and a new-document run,
// which the empty view offers, is refused before it writes over the list.
#include "runner_fixture.h"

#include "foundation/core/log.h"
#include "scanning/scan_view.h"
#include "support/real_boxes.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class DamagedPageList : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("flat"));
        source->feeder = false;
        source->pages = {fakePage(60, 40, 8, 300)};
        view = std::make_unique<ScanView>(nullptr, backend);
        view->lblCurrentScannerName[0]->setText(QStringLiteral("flat"));
        view->setShowScan_面板(true);
        view->resize(800, 600);
    }
    void TearDown() override
    {
        view.reset();
        RunnerFixture::TearDown();
    }
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool putBytes(const QString& file, const QByteArray& content)
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    std::unique_ptr<ScanView> view;
};

}  // namespace

TEST_F(DamagedPageList, IsNotReadAsAShorterListNorWrittenOverByANewDocument)
{
    const QStringList names = makeDocument(QStringLiteral("doc"), 3);
    const QString dat = GetDocDatPath(QStringLiteral("doc"));
    const QByteArray sound = bytes(dat);
    ASSERT_EQ(sound, (names.join(u'$') + u'$').toUtf8());
    const qsizetype second = sound.indexOf('$') + 1;
    // Damage as a disk or a crashed file system leaves it, the length kept.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"block of foreign bytes", sound.left(second) + QByteArray(4, char(0xFF)) + sound.mid(second + 4)},
        {"zeroed tail", sound.left(second) + QByteArray(sound.size() - second, '\0')},
        {"zeroed whole", QByteArray(sound.size(), '\0')},
        {"zeroed middle", sound.left(second) + QByteArray(4, '\0') + sound.mid(second + 4)},
    };
    QSignalSpy newDoc(view.get(), &ScanView::ScanedNewDocumentEvent);
    RealBoxes real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(putBytes(dat, c.content));
        QFile::remove(dailyLogPath());
        real.shown.clear();
        view->LoadImage(QStringLiteral("doc"));
        // No page of a damaged list is shown as if the list were whole; the log names the document.
        EXPECT_EQ(view->PageCount(), 0);
        EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("文档名【doc】"))) << qPrintable(readText(dailyLogPath()));
        EXPECT_FALSE(view->btnScanAppendPage->isEnabled());
        // The empty view offers a new document: the run is refused, with a box.
        if (view->btnScanNewDoc->isEnabled()) {
            real.press(QMessageBox::Ok);
            QTest::mouseClick(view->btnScanNewDoc, Qt::LeftButton);
        }
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_EQ(real.shown[0].icon, QMessageBox::Critical);
        EXPECT_TRUE(real.shown[0].text.contains(QStringLiteral("Doc.dat")));
        EXPECT_TRUE(real.shown[0].text.contains(QStringLiteral("损坏")));
        EXPECT_EQ(source->opened, 0);
        EXPECT_EQ(newDoc.count(), 0);
        // The list and every page file stay for mending by hand.
        EXPECT_EQ(bytes(dat), c.content);
        EXPECT_EQ(filesIn(QStringLiteral("doc")), 3);
    }
    // Mended by hand, the list reads again with its three pages.
    ASSERT_TRUE(putBytes(dat, sound));
    view->LoadImage(QStringLiteral("doc"));
    EXPECT_EQ(view->PageCount(), 3);
}
