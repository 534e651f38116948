// The split through the workspace's "目录拆件" when links lead out of the
// batch folder, or make two entries one folder: it is refused with a box
// before anything moves, and nothing inside or outside the batch changes.
#include "platform/imaging/image_save.h"
#include "platform/imaging_test_util.h"
#include "scan_main_fixture.h"
#include "support/real_boxes.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

class SplitLinksTest : public ScanMainTest {
protected:
    // Each case builds a fresh four-page stack, adds one link, and expects a single critical
    // refusal box with the tree under the program folder unchanged.
    void SetUp() override
    {
        ScanMainTest::SetUp();
        // The counts 2, 1 and 1 add up to the four pages that stack() puts in E1, so the split's
        // page check passes and only the links decide the refusal.
        addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
        addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
        addEntry(3, QStringLiteral("E3"), QStringLiteral("1"));
    }
    // The scanned stack: four real pages in E1, listed in order. (A closed
    // workspace empties RootPath: it is set again first.)
    void stack()
    {
        app().RootPath = path(QStringLiteral("Batchs/") + batch);
        // The previous case's links and folders go with the batch, so each case starts from the
        // same tree.
        ASSERT_TRUE(QDir(app().RootPath).removeRecursively());
        QDir(outside()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside()));
        ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E1"))));
        QString list;
        for (int i = 1; i <= 4; ++i) {
            imaging::SaveSettings s;
            s.fileName = pageFile(QStringLiteral("E1"), pageName(i));
            s.tiffCompression = imaging::SaveCode::TiffLzw;
            // Widths 101 to 104 give each page different content, so everything() can tell the
            // page files apart by their hashes.
            ASSERT_EQ(imaging::saveImageFile(imaging::Image(imaging::testutil::makePage(100 + i, 140, 8, 300)), s), 0);
            // Doc.dat holds each page name followed by '$', in page order.
            list += pageName(i) + u'$';
        }
        ASSERT_TRUE(writeText(docFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"), list));
    }
    QString outside() const { return path(QStringLiteral("outside")); }
    // Moves a file or folder of the batch outside, a link standing in its place.
    void moveOut(const QString& inBatch)
    {
        // The moved item keeps its name, so the E1 folder becomes outside/E1.
        const QString away = outside() + u'/' + QFileInfo(inBatch).fileName();
        // The rename has to come first, because the link cannot be created while the original
        // still occupies that path.
        ASSERT_TRUE(QDir().rename(inBatch, away));
        ASSERT_TRUE(QFile::link(away, inBatch));
    }
    // Every entry below the program folder but the log, links as links,
    // files with their content.
    QStringList everything() const
    {
        QStringList all;
        // Without FollowSymlinks the iterator does not go into linked folders, so what lies
        // outside is listed once, under its own path.
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            const QString rel = QDir(dir.path()).relativeFilePath(f.filePath());
            // The log, Kavo.dll and data.ini are left out of the before/after comparison.
            if (rel.startsWith(QStringLiteral("Log")) || rel.startsWith(QStringLiteral("Kavo.dll")) ||
                rel == QLatin1String("data.ini"))
                continue;
            // The link test comes first because isFile and isDir follow links. A link is recorded
            // by its target, so retargeting it changes the list.
            if (f.isSymLink()) {
                all << rel + QStringLiteral(" -> ") + f.symLinkTarget();
            } else if (f.isFile()) {
                QFile file(f.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                all << rel + u' ' + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
            } else {
                all << rel + u'/';
            }
        }
        // Sorting makes the list independent of the order in which the iterator walks the tree.
        all.sort();
        return all;
    }
};

TEST_F(SplitLinksTest, LinksOutOfTheBatchFolderOrIntoAnotherEntryAreRefused)
{
    const struct {
        const char* what;
        std::function<void()> prepare;
        QString box;
    } cases[] = {
        {"a later entry's folder leads out",
         [&] {
             ASSERT_TRUE(QDir().mkpath(outside() + QStringLiteral("/E2")));
             // The absolute link makes E2's folder, which did not exist before, resolve outside
             // the batch.
             ASSERT_TRUE(QFile::link(outside() + QStringLiteral("/E2"), docFolder(QStringLiteral("E2"))));
         },
         QStringLiteral("件【E2】的文件指向档案包文件夹以外【") + docFolder(QStringLiteral("E2")) + QStringLiteral("】，不能分件！")},
        {"the first entry's folder leads out", [&] { moveOut(docFolder(QStringLiteral("E1"))); },
         QStringLiteral("件【E1】的文件指向档案包文件夹以外【") + docFolder(QStringLiteral("E1")) + QStringLiteral("】，不能分件！")},
        {"a later entry's list leads out",
         [&] {
             ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E3"))));
             ASSERT_TRUE(writeText(docFolder(QStringLiteral("E3")) + QStringLiteral("/Doc.dat"), QString()));
             // E3's own folder stays inside the batch; only its list file leads out.
             moveOut(docFolder(QStringLiteral("E3")) + QStringLiteral("/Doc.dat"));
         },
         QStringLiteral("件【E3】的文件指向档案包文件夹以外【") + docFolder(QStringLiteral("E3")) + QStringLiteral("/Doc.dat】，不能分件！")},
        {"a page of the stack leads out", [&] { moveOut(pageFile(QStringLiteral("E1"), pageName(3))); },
         QStringLiteral("件【E1】的文件指向档案包文件夹以外【") + pageFile(QStringLiteral("E1"), pageName(3)) + QStringLiteral("】，不能分件！")},
        {"two entries are one folder",
         [&] {
             ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E2"))));
             // A relative target resolves from the link's folder, so E3 points at the sibling E2
             // inside the batch. Nothing leads out, but two entries share one folder.
             ASSERT_TRUE(QFile::link(QStringLiteral("E2"), docFolder(QStringLiteral("E3"))));
         },
         QStringLiteral("件【E3】与其他件是同一个文件夹，不能分件！")},
        {"a page name in a later entry is a link to the stack's page",
         [&] {
             ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E2"))));
             // From E2's folder, ../E1 reaches the stack's own page 3. The name is taken in E2
             // although the file lies in the batch.
             ASSERT_TRUE(QFile::link(QStringLiteral("../E1/") + pageName(3) + QStringLiteral(".tif"),
                                     pageFile(QStringLiteral("E2"), pageName(3))));
         },
         QStringLiteral("件【E2】的文件夹中已有页图像【") + pageName(3) + QStringLiteral("】，不能分件！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stack();
        c.prepare();
        auto w = open(4);
        w->show();
        ASSERT_EQ(w->ScanView1->PageCount(), 4);
        // The snapshot is taken after opening, so whatever opening writes belongs to the baseline.
        const QStringList before = everything();
        {
            // The real boxes serve only this block, and Ok answers the refusal.
            RealBoxes realBoxes;
            realBoxes.press(QMessageBox::Ok);
            QTest::mouseClick(w->tlMain->widgetForAction(w->button(QStringLiteral("SplitDocument"))), Qt::LeftButton);
            // Exactly one box means the split was refused before its confirmation question was
            // asked.
            ASSERT_EQ(realBoxes.shown.size(), 1);
            EXPECT_EQ(realBoxes.shown[0].text, c.box);
            EXPECT_EQ(realBoxes.shown[0].icon, QMessageBox::Critical);
        }
        // The scripted notifier is installed again for the rest of the case, and boxes points at
        // it.
        boxes = &installScriptedNotifier();
        EXPECT_EQ(everything(), before);
        EXPECT_EQ(w->ScanView1->PageCount(), 4);
        // Exit closes the workspace and empties RootPath, which is why stack() sets it again.
        w->tlMain_ButtonClick(QStringLiteral("Exit"));
    }
}

}  // namespace
}  // namespace kavo::test
