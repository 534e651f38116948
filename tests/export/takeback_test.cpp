// What a re-delivery that never came back (the export tool killed) or could
// not keep the last delivery's files aside leaves is taken back by the next
// run, wherever it wrote: the last good delivery byte for byte, no hidden
// file of the export left, nothing outside the output folder touched.
#include "delivery_fixture.h"
#include "support/crash_points.h"
#include "support/small_disk.h"

#include <QCryptographicHash>
#include <sys/stat.h>

namespace kavo::orvend {
namespace {

namespace crash = kavo::test::crash;

class TakeBack : public DeliveryFixture {};

// A line of a run's record that says `file` was written whole, as `relative`
// (its size, its time to the nanosecond and its SHA-256, as the run records them).
QByteArray writtenLine(const QString& file, const QString& relative)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return "w\t" + QByteArray::number(qint64(st.st_size)) + '\t' +
           QByteArray::number(qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) + '\t' +
           QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() + '\t' + relative.toUtf8() + '\n';
}

// R1 delivered into out/; then its entries change, and the export tool (a
// process of its own) is killed while it delivers R1 again, its first
// entries delivered anew. The operator then chooses another output folder and
// starts the export: out/ is back to the last good delivery, byte for byte,
// with no folder the killed run made and no hidden file; the other folder
// holds the new delivery whole.
TEST_F(TakeBack, AKilledRedeliveryIsTakenBackWhenTheNextRunGoesElsewhere)
{
    struct Case {
        const char* name;
        Settings settings;
        QString madeFolder;  // a folder the killed run made in out/
    } cases[] = {
        {"one PDF per entry in the shared folder", {}, QString()},
        {"TIFF pages in batch and entry folders", {QString(), kSaveTif, false, allNamingRules()[2], true, true},
         QStringLiteral("R1/00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        const QString elsewhere = path(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir(elsewhere).removeRecursively() && QDir().mkpath(elsewhere));
        addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
        setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1, 2});
        setDocument(QStringLiteral("R1"), QStringLiteral("02"), {3});
        deliver(c.settings);
        ASSERT_EQ(state(QStringLiteral("R1")), kStateExported);
        const Listing good = listing(out);

        setDocument(QStringLiteral("R1"), QStringLiteral("00"), {4});
        setDocument(QStringLiteral("R1"), QStringLiteral("01"), {5, 2, 6});
        recommit(QStringLiteral("R1"));
        killedAfter(c.settings, QStringLiteral("01 导出成功！"));
        ASSERT_NE(listing(out), good) << "the killed run replaced nothing";

        Settings there = c.settings;
        there.savePath = elsewhere + u'/';
        const QStringList lines = deliver(there);
        EXPECT_EQ(state(QStringLiteral("R1")), kStateExported) << text(lines);
        EXPECT_EQ(listing(out), good) << text(lines);
        EXPECT_TRUE(hidden(out).isEmpty()) << text(hidden(out));
        if (!c.madeFolder.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(out + u'/' + c.madeFolder));
        }
        EXPECT_TRUE(hidden(elsewhere).isEmpty()) << text(hidden(elsewhere));
        EXPECT_EQ(listing(elsewhere).size(), c.settings.multi ? 3u : 5u);
    }
}

// A's 01.pdf was delivered; B's delivery of its own 01.pdf into the same
// folder (a rule without the archive number) is killed with A's file kept
// aside. A is then delivered again, before B is taken back: the kept-aside
// file is no one's any more, and goes. After B's next whole delivery no
// hidden file of the export is left, whatever happened before.
TEST_F(TakeBack, AnAsideWhoseNameWasDeliveredAgainGoesAndNoHiddenFileStays)
{
    struct Case {
        const char* name;
        bool bReopened;  // B reopened in the main program while A is delivered again
    } cases[] = {
        {"A delivered again in the run that takes B back", false},
        {"A delivered again while B was reopened", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
        setDocument(QStringLiteral("A"), QStringLiteral("01"), {1});
        deliver({});
        ASSERT_EQ(state(QStringLiteral("A")), kStateExported);

        addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
        setDocument(QStringLiteral("B"), QStringLiteral("01"), {2});
        setDocument(QStringLiteral("B"), QStringLiteral("02"), {3});
        killedAfter({}, QStringLiteral("01 导出成功！"));
        ASSERT_FALSE(hidden(out).isEmpty());

        if (c.bReopened) Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID='B'"), {kStateCatalogued});
        recommit(QStringLiteral("A"));
        QStringList lines = deliver({});
        EXPECT_EQ(state(QStringLiteral("A")), kStateExported) << text(lines);
        EXPECT_TRUE(lines.filter(QStringLiteral("已被修改或替换")).isEmpty()) << text(lines);

        // B alone now: delivered whole.
        recommit(QStringLiteral("B"));
        lines = deliver({});
        EXPECT_EQ(state(QStringLiteral("B")), kStateExported) << text(lines);
        EXPECT_TRUE(hidden(out).isEmpty()) << text(hidden(out));
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/02.pdf")).isFile());
    }
}

// The old file of a document can be neither linked (a file system without
// hard links) nor copied aside (too little room for a copy, though enough
// for the new, smaller file): the document is refused before anything is
// written. The old file stays byte for byte, the batch is not marked, and
// the list says the old file stays as it was, not that it was changed.
TEST_F(TakeBack, AnOldFileThatCannotBeKeptAsideRefusesItsDocument)
{
    test::SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, out, 8 << 20);
    addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
    setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1, 2, 3, 4, 5, 6, 7, 8});
    setDocument(QStringLiteral("R1"), QStringLiteral("02"), {9});
    deliver({});
    ASSERT_EQ(state(QStringLiteral("R1")), kStateExported);
    const QString file = out + QStringLiteral("/01.pdf");
    const QByteArray old = bytes(file);
    ASSERT_GT(old.size(), 3 * bytes(out + QStringLiteral("/02.pdf")).size());  // the new 01.pdf is about as small

    setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1});
    recommit(QStringLiteral("R1"));
    ASSERT_TRUE(disk.leaveFree(old.size() / 2));
    crash::refuseLinks(true);
    const QStringList lines = deliver({});
    crash::refuseLinks(false);
    disk.freeBallast();
    EXPECT_EQ(bytes(file), old);
    EXPECT_EQ(state(QStringLiteral("R1")), kStateScanned);
    EXPECT_TRUE(lines.contains(QStringLiteral("01 导出失败！"))) << text(lines);
    EXPECT_TRUE(lines.contains(QStringLiteral("01 上次导出的同名文件 1 个保持原样"))) << text(lines);
    EXPECT_TRUE(lines.filter(QStringLiteral("已被修改或替换")).isEmpty()) << text(lines);
    EXPECT_TRUE(hidden(out).isEmpty()) << text(hidden(out));
}

// Records of runs that never came back, left in the output folder, that name
// files outside it: through "../", or through a link below it to another
// folder. Taken back (a run cut short) or settled (a run that had delivered
// its batch whole), they touch nothing outside the output folder.
TEST_F(TakeBack, ALeftOverRecordTouchesNothingOutsideTheOutputFolder)
{
    addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
    setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1});
    const QString outside = path(QStringLiteral("outside")), linked = path(QStringLiteral("linked"));
    for (const QString& folder : {outside, linked}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char* name : {"v.pdf", ".kavo-old-w.pdf.AbCdEf", ".kavo-tmp-v.pdf.AbCdEf"})
            ASSERT_TRUE(writeBytes(folder + u'/' + QLatin1String(name), page(7)));
    }
    ASSERT_TRUE(QFile::link(linked, out + QStringLiteral("/through")));
    // A run of R1 cut short, and one of R2 that had delivered R2 whole.
    for (const char* batch : {"R1", "R2"}) {
        QByteArray record;
        for (const QString& in : {QStringLiteral("../outside/"), QStringLiteral("through/")}) {
            record += "n\t" + (in + QStringLiteral("v.pdf")).toUtf8() + '\n';
            record += writtenLine(out + u'/' + in + QStringLiteral("v.pdf"), in + QStringLiteral("v.pdf"));
            record += "n\t" + (in + QStringLiteral("w.pdf")).toUtf8() + '\n';
            record += "a\t" + (in + QStringLiteral(".kavo-old-w.pdf.AbCdEf")).toUtf8() + '\t' +
                      (in + QStringLiteral("w.pdf")).toUtf8() + '\n';
        }
        if (QByteArray(batch) == "R2") record += "e\n";
        ASSERT_TRUE(writeBytes(out + QStringLiteral("/.kavo-export-") + QLatin1String(batch), record));
    }
    const Listing outsideBefore = listing(outside), linkedBefore = listing(linked);

    const QStringList lines = deliver({});
    EXPECT_EQ(state(QStringLiteral("R1")), kStateExported) << text(lines);
    EXPECT_EQ(listing(outside), outsideBefore);
    EXPECT_EQ(listing(linked), linkedBefore);
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/01.pdf")).isFile());
}

}  // namespace
}  // namespace kavo::orvend
