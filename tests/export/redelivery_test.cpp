// A batch delivered again through the export window into a folder that the
// operator and other batches also use: the files of the last delivery that
// no longer belong go only while they are exactly as delivered and only from
// the folder delivered to again; a re-delivery that fails leaves the last good
// delivery as it was.
#include "delivery_fixture.h"
#include "support/crash_points.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kavo::orvend {
namespace {

namespace crash = kavo::test::crash;

class Redelivery : public DeliveryFixture {};

struct timespec modified(const QString& file)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    return st.st_mtim;
}
void setModified(const QString& file, const struct timespec& t)
{
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}
ino_t inode(const QString& file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

// R1 delivered entries 01 and 02 into the shared folder; then something
// happens to out/02.pdf, entry 02 leaves R1's catalogue and R1 is delivered
// again. Only the file exactly as R1 delivered it goes; whatever else stands
// under its name stays, byte for byte, and the list says why.
TEST_F(Redelivery, AnEntryThatLeftLosesItsOldFileOnlyWhileThatFileIsAsDelivered)
{
    struct Case {
        const char* name;
        std::function<void(Redelivery&, const QString& file)> meanwhile;
        bool removed;
    } cases[] = {
        {"nobody touched it", [](Redelivery&, const QString&) {}, true},
        {"edited in place, same size and time",
         [](Redelivery&, const QString& file) {
             const struct timespec t = modified(file);
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.seek(f.size() / 2));
             const QByteArray middle = f.peek(16);
             QByteArray changed = middle;
             for (char& c : changed) c = char(~c);
             ASSERT_EQ(f.write(changed), 16);
             f.close();
             setModified(file, t);
         },
         false},
        {"removed, the operator's own file copied in with the freed inode, size and time",
         [](Redelivery&, const QString& file) {
             const ino_t was = inode(file);
             const qint64 size = QFileInfo(file).size();
             const struct timespec time = modified(file);
             ASSERT_TRUE(QFile::remove(file));
             // Files are made beside it until one gets the freed number (ext4
             // hands it out again at once); the others go afterwards.
             const QString folder = QFileInfo(file).path();
             QStringList spare;
             QString own;
             for (int i = 0; i < 200 && own.isEmpty(); ++i) {
                 const QString f = folder + QStringLiteral("/.own%1.pdf").arg(i);
                 ASSERT_TRUE(writeBytes(f, QByteArray(size, 'o')));
                 if (inode(f) == was) own = f;
                 else spare << f;
             }
             if (own.isEmpty()) own = spare.takeFirst();  // a file system that does not hand it out again
             ASSERT_TRUE(QFile::rename(own, file));
             setModified(file, time);
             for (const QString& f : spare) QFile::remove(f);
         },
         false},
        {"removed by the operator, and another batch delivered its own 02 there since",
         [](Redelivery& t, const QString& file) {
             ASSERT_TRUE(QFile::remove(file));
             t.recommit(QStringLiteral("R2"));
             t.deliver({});
             ASSERT_EQ(t.state(QStringLiteral("R2")), kStateExported);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
        addBatch(QStringLiteral("R2"), QStringLiteral("2026-01-02 08:00:00"), kStateExported);
        setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1, 2});
        setDocument(QStringLiteral("R1"), QStringLiteral("02"), {3});
        setDocument(QStringLiteral("R2"), QStringLiteral("02"), {4, 5});
        deliver({});
        ASSERT_EQ(state(QStringLiteral("R1")), kStateExported);
        const QString file = out + QStringLiteral("/02.pdf");
        ASSERT_TRUE(QFileInfo(file).isFile());

        c.meanwhile(*this, file);
        const QByteArray before = bytes(file);
        removeDocument(QStringLiteral("R1"), QStringLiteral("02"));
        recommit(QStringLiteral("R1"));
        const QStringList lines = deliver({});
        EXPECT_EQ(state(QStringLiteral("R1")), kStateExported);
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/01.pdf")).isFile());
        const QStringList kept = lines.filter(QStringLiteral("已被修改或替换，未删除"));
        if (c.removed) {
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_TRUE(lines.contains(QStringLiteral("档案：R1 删除了上次导出中已不属于该档案的文件 1 个"))) << text(lines);
            EXPECT_TRUE(kept.isEmpty()) << text(lines);
        } else {
            EXPECT_EQ(bytes(file), before);
            EXPECT_TRUE(lines.filter(QStringLiteral("删除了上次导出")).isEmpty()) << text(lines);
            EXPECT_EQ(kept.size(), 1) << text(lines);
            const QString line = kept.value(0);
            EXPECT_TRUE(line.startsWith(QStringLiteral("档案：R1 文件【")) && line.contains(QStringLiteral("/02.pdf】")))
                << text(lines);
        }
        // Nothing hidden is left beside the delivery.
        for (const auto& [name, sha] : listing(out)) EXPECT_FALSE(name.section(u'/', -1).startsWith(u'.')) << name.toStdString();
    }
}

// R1 delivered into out/sub/, then into out/: the second delivery is into
// another folder and removes nothing of the first, whose record stays until
// R1 is delivered into out/sub/ again.
TEST_F(Redelivery, ADeliveryIntoAnotherFolderLeavesTheEarlierOneAlone)
{
    addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
    for (unsigned i = 1; i <= 5; ++i) setDocument(QStringLiteral("R1"), QStringLiteral("0%1").arg(i), {i});
    const QString sub = out + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    Settings intoSub;
    intoSub.savePath = sub + u'/';
    deliver(intoSub);
    ASSERT_EQ(listing(sub).size(), 5u);

    removeDocument(QStringLiteral("R1"), QStringLiteral("05"));
    recommit(QStringLiteral("R1"));
    QStringList lines = deliver({});
    EXPECT_EQ(state(QStringLiteral("R1")), kStateExported);
    EXPECT_TRUE(QFileInfo(sub + QStringLiteral("/05.pdf")).isFile()) << text(lines);
    EXPECT_EQ(listing(sub).size(), 5u);
    EXPECT_TRUE(lines.filter(QStringLiteral("删除了上次导出")).isEmpty()) << text(lines);

    // Back into out/sub/: there the entry that left goes now; out/ keeps R1's four.
    recommit(QStringLiteral("R1"));
    lines = deliver(intoSub);
    EXPECT_FALSE(QFileInfo::exists(sub + QStringLiteral("/05.pdf")));
    EXPECT_TRUE(lines.contains(QStringLiteral("档案：R1 删除了上次导出中已不属于该档案的文件 1 个"))) << text(lines);
    EXPECT_EQ(listing(sub).size(), 4u);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(QFileInfo(out + QStringLiteral("/0%1.pdf").arg(i)).isFile());
}

// R3 delivered whole; then entry 01 gains a page and a page of entry 02 is
// damaged, and R3 is delivered again: 02 fails. Its files of the last
// delivery stay byte for byte, and so does 01's when the batch has a folder
// of its own (the failed batch is taken back whole); in a shared folder 01's
// new file is delivered, as the documents before a failure always are.
TEST_F(Redelivery, AFailedRedeliveryLeavesTheLastGoodOneByteForByte)
{
    struct Case {
        const char* name;
        Settings settings;
        int sameNamed;    // files of 02 that the last delivery left
        bool noLinks = false;  // a file system without hard links: the old files are copied aside
    } cases[] = {
        {"one PDF per entry in the batch's folder", {QString(), kSavePdf, true, allNamingRules()[0], true}, 1},
        {"TIFF pages in the shared folder", {QString(), kSaveTif, false, allNamingRules()[2], false}, 2},
        {"one PDF per entry in the batch's folder, no links", {QString(), kSavePdf, true, allNamingRules()[0], true}, 1,
         true},
        {"TIFF pages in the shared folder, no links", {QString(), kSaveTif, false, allNamingRules()[2], false}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addBatch(QStringLiteral("R3"), QStringLiteral("2026-01-01 08:00:00"));
        setDocument(QStringLiteral("R3"), QStringLiteral("01"), {1, 2});
        setDocument(QStringLiteral("R3"), QStringLiteral("02"), {3, 4});
        deliver(c.settings);
        ASSERT_EQ(state(QStringLiteral("R3")), kStateExported);
        const Listing good = listing(out);

        setDocument(QStringLiteral("R3"), QStringLiteral("01"), {1, 2, 5});
        damagePage(QStringLiteral("R3"), QStringLiteral("02"), 4);
        recommit(QStringLiteral("R3"));
        crash::refuseLinks(c.noLinks);
        const QStringList lines = deliver(c.settings);
        crash::refuseLinks(false);
        EXPECT_EQ(state(QStringLiteral("R3")), kStateScanned);
        EXPECT_TRUE(lines.contains(QStringLiteral("01 导出成功！"))) << text(lines);
        EXPECT_TRUE(lines.contains(QStringLiteral("02 导出失败！"))) << text(lines);
        EXPECT_TRUE(lines.contains(QStringLiteral("02 上次导出的同名文件 %1 个保持原样").arg(c.sameNamed))) << text(lines);
        const Listing now = listing(out);
        if (c.settings.batchFolder) {
            EXPECT_EQ(now, good);
            EXPECT_TRUE(lines.filter(QStringLiteral("档案：R3 已放回上次导出的文件")).size() == 1) << text(lines);
        } else {
            for (const auto& [name, sha] : good) {
                if (name.startsWith(QStringLiteral("02"))) {
                    EXPECT_TRUE(now.count(name) && now.at(name) == sha) << name.toStdString();
                }
            }
            EXPECT_EQ(now.size(), good.size() + 1);  // 01's third page
            for (const auto& [name, sha] : now) EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
        }
    }
}

// After a re-delivery that failed half-way, the next good one still removes
// the files of the last good delivery that no longer belong.
TEST_F(Redelivery, AfterAFailedRedeliveryTheNextGoodOneStillRemovesWhatLeft)
{
    for (const bool batchFolder : {false, true}) {
        SCOPED_TRACE(batchFolder ? "batch folder" : "shared folder");
        startAfresh();
        Settings s;
        s.batchFolder = batchFolder;
        const QString in = batchFolder ? out + QStringLiteral("/R1/") : out + u'/';
        addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
        for (unsigned i = 1; i <= 3; ++i) setDocument(QStringLiteral("R1"), QStringLiteral("0%1").arg(i), {i});
        deliver(s);
        ASSERT_TRUE(QFileInfo(in + QStringLiteral("03.pdf")).isFile());

        removeDocument(QStringLiteral("R1"), QStringLiteral("03"));
        damagePage(QStringLiteral("R1"), QStringLiteral("02"), 2);
        recommit(QStringLiteral("R1"));
        QStringList lines = deliver(s);
        ASSERT_TRUE(lines.contains(QStringLiteral("02 导出失败！"))) << text(lines);
        EXPECT_TRUE(QFileInfo(in + QStringLiteral("03.pdf")).isFile());

        setDocument(QStringLiteral("R1"), QStringLiteral("02"), {2});
        lines = deliver(s);
        EXPECT_EQ(state(QStringLiteral("R1")), kStateExported) << text(lines);
        EXPECT_FALSE(QFileInfo::exists(in + QStringLiteral("03.pdf")));
        EXPECT_TRUE(lines.contains(QStringLiteral("档案：R1 删除了上次导出中已不属于该档案的文件 1 个"))) << text(lines);
        EXPECT_TRUE(QFileInfo(in + QStringLiteral("01.pdf")).isFile() && QFileInfo(in + QStringLiteral("02.pdf")).isFile());
    }
}

// R1 delivered with a folder per entry; the operator then moves entry 03's
// folder elsewhere and leaves a link to it in its place, and 03 leaves R1's
// catalogue. R1's next delivery removes nothing through the link: the file
// in the folder it leads to stays byte for byte, with its time.
TEST_F(Redelivery, TheCleanUpRemovesNothingThroughALinkBelowTheOutputFolder)
{
    addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
    for (unsigned i = 1; i <= 3; ++i) setDocument(QStringLiteral("R1"), QStringLiteral("0%1").arg(i), {i});
    Settings s;
    s.docFolder = true;
    deliver(s);
    ASSERT_EQ(state(QStringLiteral("R1")), kStateExported);
    const QString moved = path(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(out + QStringLiteral("/03"), moved));
    ASSERT_TRUE(QFile::link(moved, out + QStringLiteral("/03")));
    const QString file = moved + QStringLiteral("/03.pdf");
    const QByteArray before = bytes(file);
    const struct timespec time = modified(file);
    ASSERT_FALSE(before.isEmpty());

    removeDocument(QStringLiteral("R1"), QStringLiteral("03"));
    recommit(QStringLiteral("R1"));
    const QStringList lines = deliver(s);
    EXPECT_EQ(state(QStringLiteral("R1")), kStateExported) << text(lines);
    EXPECT_EQ(bytes(file), before);
    EXPECT_EQ(modified(file).tv_nsec, time.tv_nsec);
    EXPECT_TRUE(lines.filter(QStringLiteral("删除了上次导出")).isEmpty()) << text(lines);
}

// R1 delivered; then an entry leaves it and another loses its last page, and
// R1 is delivered again. While its last document is written, the main program
// (a process of its own) commits R1's catalogue again: R1 is no longer
// committed when it would be marked. Nothing of the last delivery goes: the
// output folder and R1's record of its last delivery stay byte for byte.
// Committed again, R1's next delivery removes what no longer belongs.
TEST_F(Redelivery, ABatchReopenedDuringItsRedeliveryLosesNoFileOfTheLastDelivery)
{
    struct Case {
        const char* name;
        Settings settings;
        int gone;  // files of the last delivery that no longer belong
    } cases[] = {
        {"one PDF per entry in the shared folder", {}, 1},
        {"TIFF pages in the batch's folder", {QString(), kSaveTif, false, allNamingRules()[2], true}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        addBatch(QStringLiteral("R1"), QStringLiteral("2026-01-01 08:00:00"));
        setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1, 2, 3});
        setDocument(QStringLiteral("R1"), QStringLiteral("02"), {4});
        setDocument(QStringLiteral("R1"), QStringLiteral("03"), {5});
        deliver(c.settings);
        ASSERT_EQ(state(QStringLiteral("R1")), kStateExported);
        const Listing good = listing(out);
        const QByteArray record = bytes(path(QStringLiteral("Delivered/R1")));
        ASSERT_FALSE(record.isEmpty());

        removeDocument(QStringLiteral("R1"), QStringLiteral("03"));
        setDocument(QStringLiteral("R1"), QStringLiteral("01"), {1, 2});
        setCatalogue(QStringLiteral("R1"));
        recommit(QStringLiteral("R1"));
        bool reopened = false;
        QStringList lines = deliver(c.settings, [&](const QString& line) {
            if (reopened || line != QStringLiteral("02 导出成功！")) return;
            reopened = true;
            QProcess catalogue;
            catalogue.start(QStringLiteral(KAVO_CATALOGUE_COMMITTER), {path(QString()), QStringLiteral("R1")});
            EXPECT_TRUE(kavo::test::said(catalogue, "committed")) << catalogue.readAllStandardError().toStdString();
            EXPECT_TRUE(catalogue.waitForFinished(30000));
        });
        ASSERT_TRUE(reopened) << text(lines);
        EXPECT_EQ(state(QStringLiteral("R1")), kStateCatalogued);
        EXPECT_TRUE(lines.contains(QStringLiteral("档案：R1在导出期间被修改，留待下次重新导出！"))) << text(lines);
        EXPECT_EQ(listing(out), good) << text(lines);
        EXPECT_EQ(bytes(path(QStringLiteral("Delivered/R1"))), record);

        recommit(QStringLiteral("R1"));
        lines = deliver(c.settings);
        EXPECT_EQ(state(QStringLiteral("R1")), kStateExported);
        EXPECT_TRUE(lines.contains(QStringLiteral("档案：R1 删除了上次导出中已不属于该档案的文件 %1 个").arg(c.gone)))
            << text(lines);
        EXPECT_EQ(listing(out).size(), good.size() - size_t(c.gone));
        EXPECT_TRUE(hidden(out).isEmpty()) << text(hidden(out));
    }
}

}  // namespace
}  // namespace kavo::orvend
