// The pages of the entry shown in the workspace, changed by the operator
// through the toolbar and the keys: the counts and the status line agree
// with the page lists on disk afterwards.
#include "scan_main_fixture.h"

#include "foundation/widgets/file_dialogs.h"
#include "imageview/image_view.h"
#include "platform/imaging/image_save.h"
#include "scanning/frm_input.h"
#include "scanning/scan_view.h"
#include "support/list_picks.h"
#include "support/modal_answers.h"
#include "support/page_forms.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

class WorkspacePages : public ScanMainTest {
public:
    void SetUp() override
    {
        ScanMainTest::SetUp();
        batchFolder = app().RootPath;  // the workspace clears RootPath when it closes
        ASSERT_FALSE(batchFolder.isEmpty());
    }
    void TearDown() override
    {
        setFileChooser({});
        ScanMainTest::TearDown();
    }
    QString entryFolder(const QString& doc) const { return batchFolder + u'/' + doc; }
    // An entry's folder, made afresh, with pages cut from realistic colour
    // scans, listed in order.
    void realDocument(const QString& doc, int pages, int firstNumber = 1)
    {
        QDir(entryFolder(doc)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(entryFolder(doc)));
        QString list;
        for (int i = firstNumber; i < firstNumber + pages; ++i) {
            writePage(entryFolder(doc) + u'/' + pageName(i) + QStringLiteral(".tif"), unsigned(i));
            list += pageName(i) + u'$';
        }
        ASSERT_TRUE(writeText(entryFolder(doc) + QStringLiteral("/Doc.dat"), list));
    }
    // A TIFF page of a scan, appended to the file when asked; each scan is
    // made once per test.
    void writePage(const QString& file, unsigned seed, bool append = false)
    {
        const QString made = path(QStringLiteral("scans/%1.tif").arg(seed));
        if (!QFileInfo::exists(made)) {
            QDir().mkpath(path(QStringLiteral("scans")));
            imaging::SaveSettings s;
            s.fileName = made;
            s.tiffCompression = imaging::SaveCode::TiffLzw;
            ASSERT_EQ(imaging::saveImageFile(imaging::Image(forms::colourPart(seed)), s), 0);
        }
        if (!append) {
            ASSERT_TRUE(QFile::copy(made, file));
            return;
        }
        imaging::ImageControl scan;
        scan.setImageFile(made);
        imaging::SaveSettings s;
        s.fileName = file;
        s.format = imaging::SaveCode::FormatTiff;
        s.tiffCompression = imaging::SaveCode::TiffLzw;
        s.appendPage = true;
        ASSERT_EQ(imaging::saveImageFile(scan.Picture(), s), 0);
    }
    // A scanned file of that many pages, to import.
    QString scanFile(int pages)
    {
        const QString file = path(QStringLiteral("scan%1.tif").arg(pages));
        QFile::remove(file);
        for (int i = 0; i < pages; ++i) writePage(file, 50u + unsigned(i), i > 0);
        return file;
    }
    int listed(const QString& doc) const { return int(readText(entryFolder(doc) + QStringLiteral("/Doc.dat")).count(u'$')); }
    void clickTool(FrmScanMain& w, const char* key)
    {
        QAction* a = w.button(QString::fromLatin1(key));
        QWidget* b = w.tlMain->widgetForAction(a);
        if (!b) b = w.tlMainRow2->widgetForAction(a);
        ASSERT_TRUE(b && b->isEnabled()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    std::unique_ptr<FrmScanMain> shown()
    {
        auto w = open(8);
        w->resize(1366, 740);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    void chooseFile(const QString& file)
    {
        setFileChooser([file](const FileDialogRequest&) { return QStringList{file}; });
    }

    QString batchFolder;
};

using Act = std::function<void(WorkspacePages&, FrmScanMain&, RealBoxes&, ModalAnswers&)>;

// Every way of adding, moving or removing a page of the shown entry leaves the
// status line's "current/count", the batch's page count and the scanned count
// beside the entries as the page lists on disk now are.
TEST_F(WorkspacePages, CountsFollowEveryPageChange)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("5"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("3"));
    const Act deleteKey = [](WorkspacePages&, FrmScanMain& w, RealBoxes& boxes, ModalAnswers&) {
        boxes.press(QMessageBox::Yes);
        QTest::keyClick(w.ScanView1->ImageView1->ImgView(0), Qt::Key_Delete);
    };
    const struct {
        const char* name;
        int mode, page;  // pages on screen, current page
        Act act;
        int count;  // E1's pages afterwards
    } rows[] = {
        {"Delete key", 1, 3, deleteKey, 4},
        {"Delete key, four on screen", 4, 5, deleteKey, 4},
        {"删除档案页", 2, 2,
         [](WorkspacePages& t, FrmScanMain& w, RealBoxes& boxes, ModalAnswers&) {
             boxes.press(QMessageBox::Yes);
             t.clickTool(w, "DeletePage");
         },
         4},
        {"导入追加页, room on screen", 8, 2,
         [](WorkspacePages& t, FrmScanMain& w, RealBoxes&, ModalAnswers&) {
             t.chooseFile(t.scanFile(2));
             t.clickTool(w, "AppendPageFromFile");
         },
         7},
        {"导入插入页", 4, 2,
         [](WorkspacePages& t, FrmScanMain& w, RealBoxes&, ModalAnswers&) {
             t.chooseFile(t.scanFile(2));
             t.clickTool(w, "InsertPageFromFile");
         },
         7},
        {"移动档案页", 1, 4,
         [](WorkspacePages& t, FrmScanMain& w, RealBoxes&, ModalAnswers& dialogs) {
             dialogs.then([](QWidget* d) {
                 auto* input = qobject_cast<frmInput*>(d);
                 ASSERT_NE(input, nullptr);
                 QTest::keyClicks(input->txtInput, QStringLiteral("1"));
                 QTest::mouseClick(input->cmdOK, Qt::LeftButton);
             });
             t.clickTool(w, "MovePage");
         },
         5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        realDocument(QStringLiteral("E1"), 5);
        realDocument(QStringLiteral("E2"), 3, 10);
        auto w = shown();
        ImageView& view = *w->ScanView1->ImageView1;
        view.setViewMode(row.mode);
        view.SelectPage(int16_t(row.page));
        RealBoxes boxes;
        ModalAnswers dialogs;
        row.act(*this, *w, boxes, dialogs);
        EXPECT_TRUE(boxes.done());
        ASSERT_EQ(listed(QStringLiteral("E1")), row.count);
        EXPECT_EQ(view.PageCount(), row.count);
        EXPECT_EQ(w->panels[9]->text(), QStringLiteral("%1/%2").arg(view.SelectedPageNum().toInt()).arg(row.count));
        EXPECT_EQ(w->panels[5]->text(), QString::number(row.count + 3));
        EXPECT_EQ(w->lblScanedPageCount->text(), QString::number(row.count + 3));
        setFileChooser({});
    }
}


// Pages imported into the shown entry while the disk fills up, at each moment
// in turn (nothing fits, one page fits, every page but not the new list, all
// of it): the entry's list on disk keeps every page it had, each page file in
// the folder is one the list names, and the page view and the counts show
// the list as it is on disk.
TEST_F(WorkspacePages, ImportOnAFillingDiskShowsAndKeepsTheListOnDisk)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, batchFolder, 16 * 1024 * 1024);
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    const QString scan = scanFile(2);
    const QString oldList = pages(1, 3);
    const struct {
        const char* name;
        const char* key;
        int mode;  // pages on screen; the current page is 2
    } rows[] = {
        {"导入追加页, room on screen", "AppendPageFromFile", 4},
        {"导入追加页, one page on screen", "AppendPageFromFile", 1},
        {"导入插入页", "InsertPageFromFile", 4},
    };
    for (const auto& row : rows) {
        qint64 need = 0;  // the space the import takes
        for (int step = 0; step < 6; ++step) {
            disk.freeBallast();
            realDocument(QStringLiteral("E1"), 3);
            realDocument(QStringLiteral("E2"), 1, 10);
            auto w = shown();
            ImageView& view = *w->ScanView1->ImageView1;
            view.setViewMode(row.mode);
            view.SelectPage(2);
            const qint64 room[] = {0, need / 2, need - 4096, need, need + 4096};
            if (step > 0) { ASSERT_TRUE(disk.leaveFree(std::max<qint64>(0, room[step - 1]))); }
            SCOPED_TRACE(std::string(row.name) + ", step " + std::to_string(step));
            const qint64 before = disk.freeBytes();
            RealBoxes boxes;
            for (int i = 0; i < 4; ++i) boxes.press(QMessageBox::Ok);
            chooseFile(scan);
            clickTool(*w, row.key);
            boxes.dropQueued();
            if (step == 0) {
                need = before - disk.freeBytes();
                ASSERT_GT(need, 8192);
            }
            disk.freeBallast();
            const QString list = readText(entryFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"));
            const QStringList names = list.split(u'$', Qt::SkipEmptyParts);
            // Nothing the entry had is lost, and the new pages went in whole.
            QStringList kept = names;
            kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const QString& n) { return !oldList.contains(n); }),
                       kept.end());
            EXPECT_EQ(kept.join(u'$') + u'$', oldList);
            QStringList files = QDir(entryFolder(QStringLiteral("E1"))).entryList({QStringLiteral("*.tif")}, QDir::Files);
            QStringList listedFiles;
            for (const QString& n : names) listedFiles << n + QStringLiteral(".tif");
            files.sort();
            listedFiles.sort();
            EXPECT_EQ(files, listedFiles);
            // The view shows that list.
            ASSERT_EQ(view.PageCount(), names.size());
            for (int p = 1; p <= names.size(); ++p) EXPECT_EQ(view.Document()->GetPage(p), names[p - 1]);
            for (int i = 0; i < view.ViewMode(); ++i) {
                const auto* v = view.ImgView(i);
                if (v->Tag.isEmpty()) continue;
                const int p = v->Tag.toInt();
                ASSERT_TRUE(p >= 1 && p <= names.size()) << i;
                EXPECT_TRUE(v->SaveFileName.endsWith(u'/' + names[p - 1] + QStringLiteral(".tif"))) << i;
            }
            EXPECT_EQ(w->panels[9]->text(), QStringLiteral("%1/%2").arg(view.SelectedPageNum().toInt()).arg(names.size()));
            EXPECT_EQ(w->lblScanedPageCount->text(), QString::number(names.size() + 1));
            if (step == 5) { EXPECT_EQ(names.size(), 5); }
            setFileChooser({});
        }
    }
}

// A damaged page list names one page file twice. One mention moved, to
// another entry (移动至目录) or within the entry (移动档案页), leaves the
// other mention listed and the page's file as it was: a file that a saved
// list still names is never removed.
TEST_F(WorkspacePages, APageListedTwiceKeepsItsFileWhenOneMentionMoves)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("4"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    const QString p1 = pageName(1), p2 = pageName(2), p3 = pageName(3);
    const Act toEntry2 = [](WorkspacePages& t, FrmScanMain& w, RealBoxes&, ModalAnswers& dialogs) {
        dialogs.then([](QWidget* d) {
            auto* box = d->findChild<QComboBox*>(QStringLiteral("cboML"));
            ASSERT_NE(box, nullptr);
            listPicks().back().pick(*box, 1);  // E2, typed
            ASSERT_EQ(box->currentText(), QStringLiteral("E2"));
            QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cmdOk")), Qt::LeftButton);
        });
        t.clickTool(w, "MoveMLPage");
    };
    const Act toPage1 = [](WorkspacePages& t, FrmScanMain& w, RealBoxes&, ModalAnswers& dialogs) {
        dialogs.then([](QWidget* d) {
            auto* input = qobject_cast<frmInput*>(d);
            ASSERT_NE(input, nullptr);
            QTest::keyClicks(input->txtInput, QStringLiteral("1"));
            QTest::mouseClick(input->cmdOK, Qt::LeftButton);
        });
        t.clickTool(w, "MovePage");
    };
    const struct {
        const char* name;
        int page;  // the mention moved
        Act act;
        QStringList e1;  // E1's list afterwards
        int e2;          // E2's pages afterwards
    } rows[] = {
        {"the first mention to another entry", 1, toEntry2, {p2, p1, p3}, 2},
        {"the second mention to another entry", 3, toEntry2, {p1, p2, p3}, 2},
        {"the second mention to page 1", 3, toPage1, {p1, p1, p2, p3}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        realDocument(QStringLiteral("E1"), 3);
        realDocument(QStringLiteral("E2"), 1, 10);
        ASSERT_TRUE(writeText(entryFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat"),
                              p1 + u'$' + p2 + u'$' + p1 + u'$' + p3 + u'$'));
        const QString file = entryFolder(QStringLiteral("E1")) + u'/' + p1 + QStringLiteral(".tif");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        auto w = shown();
        w->showModal = [](QDialog& d) { d.exec(); };
        w->ScanView1->ImageView1->SelectPage(int16_t(row.page));
        RealBoxes boxes;  // none may come up
        ModalAnswers dialogs;
        row.act(*this, *w, boxes, dialogs);
        EXPECT_EQ(dialogs.seen.size(), 1);
        EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
        EXPECT_EQ(readText(entryFolder(QStringLiteral("E1")) + QStringLiteral("/Doc.dat")), row.e1.join(u'$') + u'$');
        ASSERT_TRUE(QFileInfo::exists(file)) << "the page file a saved list names was removed";
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == before);
        f.close();
        EXPECT_EQ(listed(QStringLiteral("E2")), row.e2);
        EXPECT_EQ(w->ScanView1->ImageView1->PageCount(), row.e1.size());
    }
}

}  // namespace
}  // namespace kavo::test
