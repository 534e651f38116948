// The workspace's imports through its toolbar: a folder named like the batch
// becomes one document ("导入文件夹"), chosen files replace the pages of the
// selected entry ("导入目录页").
#include "scan_main_fixture.h"

#include "foundation/core/paths.h"
#include "foundation/widgets/file_dialogs.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_save.h"
#include "support/damaged_pages.h"
#include "support/page_forms.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"
#include "../imageview/page_fixture.h"

#include <QGroupBox>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

namespace kavo::test {
namespace {

namespace forms = kavo::test::forms;

class WorkspaceImportsTest : public ScanMainTest {
protected:
    void SetUp() override
    {
        ScanMainTest::SetUp();
        setFileChooser([this](const FileDialogRequest& r) {
            requests.push_back(r);
            if (answers.empty()) return QStringList();
            QStringList a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    void TearDown() override
    {
        setFileChooser(nullptr);
        ScanMainTest::TearDown();
    }
    // An image file of one page per width (grey, 300 dpi), made with the
    // imaging layer: TIFF, or a one-page JPEG.
    QString image(const QString& relative, const std::vector<int>& widths, int format = imaging::SaveCode::FormatTiff)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        for (size_t i = 0; i < widths.size(); ++i) {
            imaging::SaveSettings s;
            s.fileName = file;
            s.format = format;
            s.appendPage = i > 0;
            EXPECT_EQ(imaging::saveImageFile(fakePage(widths[i], 30, 8, 300), s), 0) << relative.toStdString();
        }
        return file;
    }
    QString broken(const QString& relative)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(writeText(file, QStringLiteral("II*\0 no TIFF after all")));
        return file;
    }
    // The widths of a document's pages in list order: which file each page came from.
    static std::vector<int> widths(const QString& doc)
    {
        kavo::Document d;
        std::vector<int> w;
        if (!d.LoadDocument(doc, false)) return w;
        for (int i = 1; i <= d.PageCount(); ++i) {
            imaging::ImageControl c;
            c.setImageFile(GetPageImagePath(doc, d.GetPage(i)));
            w.push_back(c.Picture().width());
        }
        return w;
    }
    QStringList boxTexts() const
    {
        QStringList t;
        for (const Message& m : boxes->shown) t << m.text;
        return t;
    }
    QString entryNames(FrmScanMain& w) const
    {
        QStringList n;
        for (int i = 0; i < w.lstView->topLevelItemCount(); ++i) n << w.lstView->topLevelItem(i)->text(0);
        return n.join(u',');
    }

    std::deque<QStringList> answers;
    std::vector<FileDialogRequest> requests;
};

TEST_F(WorkspaceImportsTest, FolderNamedLikeTheBatchBecomesOneDocument)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(5);
    // Listing order is by name: the first file is no image; upper-case .TIF
    // counts, .tiff and .jpeg do not, sub-folders are not looked into.
    writeText(path(QStringLiteral("in/B-1/0 notes.txt")), QStringLiteral("x"));
    image(QStringLiteral("in/B-1/1.TIF"), {50, 51});
    image(QStringLiteral("in/B-1/2.tiff"), {90});
    image(QStringLiteral("in/B-1/3.jpeg"), {91}, imaging::SaveCode::FormatJpeg);
    image(QStringLiteral("in/B-1/4.jpg"), {60}, imaging::SaveCode::FormatJpeg);
    image(QStringLiteral("in/B-1/5.tif"), {70, 71});
    image(QStringLiteral("in/B-1/sub/6.tif"), {92});
    answers = {{path(QStringLiteral("in/B-1"))}};
    QDir(app().RootPath).removeRecursively();  // a batch folder gone meanwhile is made again
    bool frameShown = false;
    QObject::connect(w->ScanView1, &ScanView::SelectedPageNumEvent, w.get(),
            [&] { frameShown = frameShown || !w->frameProccess->isHidden(); });

    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Folder);
    EXPECT_EQ(requests[0].title, QStringLiteral("请选择档案图像文件夹"));
    EXPECT_TRUE(boxes->shown.isEmpty()) << boxTexts().join(u'|').toStdString();
    EXPECT_EQ(widths(QStringLiteral("B-1")), (std::vector<int>{50, 51, 60, 70, 71}));
    EXPECT_EQ(entryNames(*w), QStringLiteral("E1,B-1"));
    EXPECT_EQ(w->GetDocName(-1), QStringLiteral("B-1"));
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("B-1"));
    EXPECT_EQ(w->ScanView1->PageCount(), 5);
    EXPECT_EQ(w->lblScanedPageCount->text(), QStringLiteral("5"));
    EXPECT_TRUE(frameShown);
    EXPECT_TRUE(w->frameProccess->isHidden());
    EXPECT_EQ(w->lblProValue->text(), QStringLiteral("6/6"));
    EXPECT_TRUE(w->tlMain->isEnabled());

    // A second import replaces the batch-named document and lists it again;
    // the browser starts in the folder chosen last.
    QFile::remove(path(QStringLiteral("in/B-1/5.tif")));
    answers = {{path(QStringLiteral("in/B-1"))}};
    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    EXPECT_EQ(requests[1].startFolder, path(QStringLiteral("in/B-1")));
    EXPECT_EQ(widths(QStringLiteral("B-1")), (std::vector<int>{50, 51, 60}));
    EXPECT_EQ(entryNames(*w), QStringLiteral("E1,B-1,B-1"));
    EXPECT_EQ(w->lstView->currentItem(), w->lstView->topLevelItem(2));

    // OpenPath outlives the window.
    w->tlMain_ButtonClick(QStringLiteral("Exit"));
    w = open(5);
    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    EXPECT_EQ(requests.back().startFolder, path(QStringLiteral("in/B-1")));
}

// A folder of pages in less common forms, as scanner and photo programs
// write them: each page comes in as it is shown in every viewer, with its
// colours and its resolution, and its page file is plain sequential
// JPEG-in-TIFF.
TEST_F(WorkspaceImportsTest, PagesOfLessCommonFormsComeInAsTheyAreShown)
{
    const imaging::PixPtr colour = forms::colourPart(8);
    const QString folder = path(QStringLiteral("in/B-1"));
    QDir().mkpath(folder);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    ASSERT_TRUE(forms::writeCmyk16Tiff(folder + QStringLiteral("/1 cmyk16.tif"), colour.get()));
    write(QStringLiteral("2 cmyk.jpg"),
          forms::jpegWithMarkers(colour.get(), true, {{JPEG_APP0 + 13, forms::photoshopResolution(300)}}));
    // A picture stored turned, its Exif block saying to show it turned a
    // quarter counter-clockwise (orientation 8), at 300 x 200 dpi as stored.
    write(QStringLiteral("3 photo.jpg"),
          forms::jpegWithMarkers(colour.get(), false, {{JPEG_APP0 + 1, forms::exifBlock(false, 300, 1, 2, 8, 200)}}));
    write(QStringLiteral("4 progressive.jpg"), forms::jpegWithMarkers(colour.get(), false, {}, true, 300));

    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(4);
    answers = {{folder}};
    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    EXPECT_TRUE(boxes->shown.isEmpty()) << boxTexts().join(u'|').toStdString();
    kavo::Document d;
    ASSERT_TRUE(d.LoadDocument(QStringLiteral("B-1"), false));
    ASSERT_EQ(d.PageCount(), 4);

    struct Want {
        PIX* shown;
        int dpiX, dpiY;
    };
    const imaging::PixPtr upright = imaging::adopt(pixRotate90(colour.get(), -1));
    const Want want[] = {{colour.get(), 300, 300}, {colour.get(), 300, 300}, {upright.get(), 200, 300},
                         {colour.get(), 300, 300}};
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const QString file = GetPageImagePath(QStringLiteral("B-1"), d.GetPage(i));
        int error = -1;
        const imaging::Image page = imaging::loadImageFile(file, 1, error);
        ASSERT_EQ(error, imaging::ImagErr::Ok);
        EXPECT_EQ(page.dpiX(), want[i - 1].dpiX);
        EXPECT_EQ(page.dpiY(), want[i - 1].dpiY);
        EXPECT_LT(forms::meanDifference(want[i - 1].shown, page.pix()), 4.0);
        // libtiff reads the page file without a word.
        static int warnings = 0;
        warnings = 0;
        const TIFFErrorHandler before = TIFFSetWarningHandler([](const char*, const char*, va_list) { ++warnings; });
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<uint32_t> raster(size_t(page.width()) * size_t(page.height()));
        EXPECT_EQ(TIFFReadRGBAImage(tif, uint32_t(page.width()), uint32_t(page.height()), raster.data(), 0), 1);
        TIFFClose(tif);
        TIFFSetWarningHandler(before);
        EXPECT_EQ(warnings, 0);
    }
}

TEST_F(WorkspaceImportsTest, FoldersThatAreRefusedChangeNothingButTheStartFolder)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    image(QStringLiteral("in/b-1/1.tif"), {50});
    QDir().mkpath(path(QStringLiteral("empty/B-1")));
    QDir().mkpath(path(QStringLiteral("subs/B-1/x")));
    image(QStringLiteral("subs/B-1/x/1.tif"), {50});
    writeText(path(QStringLiteral("other/B-1/a.txt")), QStringLiteral("a"));
    writeText(path(QStringLiteral("other/B-1/b.png")), QStringLiteral("b"));
    auto w = open(1);
    // An earlier folder import made the document B-1 inside the batch folder.
    image(QStringLiteral("seed/B-1/1.tif"), {55});
    answers = {{path(QStringLiteral("seed/B-1"))}};
    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    ASSERT_EQ(widths(QStringLiteral("B-1")), std::vector<int>{55});
    const QStringList before = tree();
    const QString shown = w->GetDocName(-1);

    const struct {
        QString folder;
        QString box;  // empty: no box
    } cases[] = {
        {path(QStringLiteral("in/b-1")), QStringLiteral("选择文件夹【b-1】与档号【B-1】不匹配，请检查再导入！")},
        {path(QStringLiteral("empty/B-1")), QStringLiteral("选择的文件夹是空的，不能执行该操作！")},
        {path(QStringLiteral("subs/B-1")), QStringLiteral("选择的文件夹是空的，不能执行该操作！")},
        {docFolder(QStringLiteral("B-1")), QStringLiteral("选择的文件夹【") + QDir::cleanPath(docFolder(QStringLiteral("B-1"))) +
                                               QStringLiteral("】在档案包内，不能导入！")},
        {path(QStringLiteral("nowhere/B-1")), QString()},
        {QString(), QString()},  // cancelled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        boxes->shown.clear();
        if (!c.box.isEmpty()) boxes->answers = {MsgAnswer::Ok};
        answers = {c.folder.isEmpty() ? QStringList() : QStringList{c.folder}};
        w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
        const QString startBefore = requests.back().startFolder;
        EXPECT_EQ(boxTexts(), c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(entryNames(*w), QStringLiteral("E1,B-1"));
        EXPECT_EQ(w->GetDocName(-1), shown);
        EXPECT_TRUE(w->frameProccess->isHidden());
        // The next browser starts in a folder that was refused, not in one that does not exist.
        answers = {};
        w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
        EXPECT_EQ(requests.back().startFolder, c.box.isEmpty() ? startBefore : QDir::cleanPath(c.folder));
    }

    // Files of other kinds only: the counter runs through them, nothing is made.
    boxes->shown.clear();
    answers = {{path(QStringLiteral("other/B-1"))}};
    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(w->lblProValue->text(), QStringLiteral("2/2"));
    EXPECT_EQ(entryNames(*w), QStringLiteral("E1,B-1"));
    EXPECT_EQ(w->ScanView1->PageCount(), 0);
    EXPECT_EQ(tree(), before);
}

TEST_F(WorkspaceImportsTest, BrokenFileStopsTheFolderImportAndKeepsThePagesBefore)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    image(QStringLiteral("in/B-1/1.tif"), {50});
    image(QStringLiteral("in/B-1/2.tif"), {51, 52});
    broken(QStringLiteral("in/B-1/3.tif"));
    image(QStringLiteral("in/B-1/4.tif"), {53});
    auto w = open(2);
    answers = {{path(QStringLiteral("in/B-1"))}};
    // While the failure is reported the window is still busy: another entry,
    // a toolbar button, a key and the close box start nothing.
    int tried = 0;
    boxes->onShow = [&](const Message&) {
        if (tried++) return;
        EXPECT_TRUE(w->isBusy());
        w->lstView->setCurrentItem(w->lstView->topLevelItem(1));
        EXPECT_EQ(w->GetDocName(-1), QStringLiteral("B-1"));
        const int page = w->ScanView1->SelectedPageNum();
        QTest::keyClick(w->ScanView1->ImageView1, page > 1 ? Qt::Key_PageUp : Qt::Key_PageDown);
        EXPECT_EQ(w->ScanView1->SelectedPageNum(), page);
        w->tlMain_ButtonClick(QStringLiteral("Exit"));
        EXPECT_FALSE(w->close());
        EXPECT_FALSE(app().RootPath.isEmpty());
    };
    // One box tells it: the file, why, and what stayed.
    boxes->answers = {MsgAnswer::Ok};
    w->tlMain_ButtonClick(QStringLiteral("ImportFolder"));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("组建档案文档时出错，追加图像文件【3.tif】失败!\n"
                                                     "原因：文件【3.tif】的第1页无法读取：图像文件已损坏或不完整\n"
                                                     "导入已停止：前2个图像文件已导入文档【B-1】，此文件及其后的文件未导入。")});
    EXPECT_EQ(boxes->shown.last().icon, MsgIcon::Critical);
    EXPECT_EQ(widths(QStringLiteral("B-1")), (std::vector<int>{50, 51, 52}));
    EXPECT_EQ(w->lblProValue->text(), QStringLiteral("2/4"));
    EXPECT_TRUE(w->frameProccess->isHidden());
    EXPECT_EQ(w->GetDocName(-1), QStringLiteral("B-1"));
    EXPECT_EQ(w->ScanView1->PageCount(), 3);
    EXPECT_FALSE(QFileInfo::exists(docFolder(QStringLiteral("E2"))));
    EXPECT_FALSE(w->isBusy());
}

TEST_F(WorkspaceImportsTest, ChosenFilesReplaceTheSelectedEntrysPages)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    const QString one = image(QStringLiteral("pick/one.tif"), {40, 41, 42});
    const QString a = image(QStringLiteral("pick/a.tiff"), {50});
    const QString bad = broken(QStringLiteral("pick/bad.tif"));
    const QString c = image(QStringLiteral("pick/c.jpeg"), {52}, imaging::SaveCode::FormatJpeg);
    const QString d = image(QStringLiteral("pick/d.tif"), {53, 54});
    auto w = open(4);

    // One file: the entry's document is that file's pages.
    answers = {{one}};
    w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
    EXPECT_EQ(requests[0].kind, FileDialogRequest::OpenFiles);
    EXPECT_TRUE(boxes->shown.isEmpty()) << boxTexts().join(u'|').toStdString();
    EXPECT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{40, 41, 42}));
    EXPECT_EQ(w->ScanView1->DocumentID(), QStringLiteral("E1"));
    EXPECT_EQ(w->ScanView1->PageCount(), 3);

    // Several files replace those pages without a question, in the entry
    // selected when the import began even when another one is clicked
    // meanwhile. A broken one stops the import there: the files before it
    // stay imported, the ones after it are not, and the box says so.
    boxes->onShow = [&](const Message&) { w->lstView->setCurrentItem(w->lstView->topLevelItem(1)); };
    answers = {{a, c, bad, d}};
    boxes->answers = {MsgAnswer::Ok};  // the broken file, told once
    w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
    ASSERT_EQ(boxes->shown.size(), 1);
    const QString why = QStringLiteral("\n原因：文件【bad.tif】的第1页无法读取：图像文件已损坏或不完整");
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("导入页失败！文件=") + bad + why +
                                            QStringLiteral("\n导入已停止：前2个文件已导入，此文件及其后的文件未导入。"));
    EXPECT_EQ(boxes->shown.last().title, QStringLiteral("提醒"));
    EXPECT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{50, 52}));
    EXPECT_EQ(filesIn(QStringLiteral("E1")).size(), 2u);
    EXPECT_EQ(w->GetDocName(-1), QStringLiteral("E1"));
    EXPECT_EQ(w->ScanView1->PageCount(), 2);
    EXPECT_FALSE(QFileInfo::exists(docFolder(QStringLiteral("E2"))));
    boxes->onShow = nullptr;

    // A broken first file leaves the old pages, and nothing else goes in.
    boxes->shown.clear();
    answers = {{bad, one}};
    boxes->answers = {MsgAnswer::Ok};
    w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("导入页失败！文件=") + bad + why +
                                      QStringLiteral("\n导入已停止：目录原有的页未改变，其余文件未导入。")});
    EXPECT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{50, 52}));
    EXPECT_EQ(w->ScanView1->PageCount(), 2);

    // Cancelled: nothing changes.
    boxes->shown.clear();
    answers = {};
    w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_EQ(widths(QStringLiteral("E1")).size(), 2u);
}

// Damaged page data in a chosen file (any compression, strip or page of it):
// the operator presses "导入目录页" and picks files. A damaged first file is
// refused and the entry keeps its pages; a damaged later file is refused
// whole; either way the import stops there and says what stays.
TEST_F(WorkspaceImportsTest, DamagedFilesAreRefusedAndTheImportStopsThere)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    const QString one = image(QStringLiteral("pick/one.tif"), {40, 41, 42});
    const QString good = image(QStringLiteral("pick/good.tif"), {60});
    auto w = open(3);
    w->resize(1366, 768);
    w->show();
    RealBoxes real;  // every box from here on is a real one, answered by its button
    const auto import = [&](const QStringList& files) {
        answers = {files};
        QWidget* b = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        import({one});
        ASSERT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{40, 41, 42}));
        ASSERT_TRUE(real.shown.isEmpty());
        const QString damaged = path(QStringLiteral("pick/damaged.tif"));
        writeDamagedPage(damaged, c.damage);

        // One box: the file, the damaged page and what stayed.
        const QString why = QStringLiteral("\n原因：文件【damaged.tif】的第");
        real.press(QMessageBox::Ok);
        import({damaged, good});
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_TRUE(real.shown[0].text.startsWith(QStringLiteral("导入页失败！文件=") + damaged + why))
            << real.shown[0].text.toStdString();
        EXPECT_TRUE(real.shown[0].text.endsWith(QStringLiteral("页无法读取：图像文件已损坏或不完整\n"
                                                               "导入已停止：目录原有的页未改变，其余文件未导入。")))
            << real.shown[0].text.toStdString();
        EXPECT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{40, 41, 42}));
        EXPECT_EQ(w->ScanView1->PageCount(), 3);

        real.shown.clear();
        real.press(QMessageBox::Ok);
        import({good, damaged});
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_TRUE(real.shown[0].text.startsWith(QStringLiteral("导入页失败！文件=") + damaged + why))
            << real.shown[0].text.toStdString();
        EXPECT_TRUE(real.shown[0].text.endsWith(QStringLiteral("页无法读取：图像文件已损坏或不完整\n"
                                                               "导入已停止：前1个文件已导入，此文件未导入。")))
            << real.shown[0].text.toStdString();
        EXPECT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{60}));
        EXPECT_EQ(filesIn(QStringLiteral("E1")).size(), 1u);
        EXPECT_EQ(w->ScanView1->PageCount(), 1);
        real.shown.clear();
    }
}

// One damaged file in an import gives one box, whichever import the operator
// chose: the box names the action and the file, says why the file was
// refused in Chinese, and says what stayed. The routines under the import
// (the scan control, the page view, the page routines) show nothing of their own.
TEST_F(WorkspaceImportsTest, OneDamagedFileGivesOneBoxWithItsCauseInEveryImportKind)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    const QString p1 = image(QStringLiteral("pick/p1.tif"), {41});
    const QString p2 = image(QStringLiteral("pick/p2.tif"), {42});
    auto w = open(3);
    w->resize(1366, 768);
    w->show();
    RealBoxes real;
    const auto click = [&](const char* key) {
        QWidget* b = w->tlMain->widgetForAction(w->button(QString::fromLatin1(key)));
        ASSERT_TRUE(b && b->isEnabled()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    const struct {
        const char* name;
        std::function<void(const QString&)> write;
        QString cause;  // %1: the file's name
    } damages[] = {
        {"a page whose G4 codes are damaged", [](const QString& f) { writeDamagedPage(f, Damage::G4Codes); },
         QStringLiteral("文件【%1】的第1页无法读取：图像文件已损坏或不完整")},
        {"a text file named like a page", [this](const QString& f) { writeText(f, QStringLiteral("不是图像")); },
         QStringLiteral("不能打开图像文件【%1】：不是图像文件")},
    };
    const QString folder = path(QStringLiteral("in/B-1"));
    const struct {
        const char* name;
        const char* key;
        std::function<QStringList(const QString&)> answer;  // the dialog's answer, given the damaged file
        QString badName;                                    // the damaged file's name
        QString box;                                        // %1: the damaged file, %2: the cause
        std::vector<int> widths;                            // what the document holds afterwards
    } kinds[] = {
        {"导入目录页, the first file", "ImportDocument", [&](const QString& bad) { return QStringList{bad, p2}; },
         QStringLiteral("bad.tif"),
         QStringLiteral("导入页失败！文件=%1\n原因：%2\n导入已停止：目录原有的页未改变，其余文件未导入。"), {41}},
        {"导入目录页, a later file", "ImportDocument", [&](const QString& bad) { return QStringList{p1, bad, p2}; },
         QStringLiteral("bad.tif"),
         QStringLiteral("导入页失败！文件=%1\n原因：%2\n导入已停止：前1个文件已导入，此文件及其后的文件未导入。"), {41}},
        {"导入文件夹, the first image", "ImportFolder", [&](const QString&) { return QStringList{folder}; },
         QStringLiteral("1.tif"),
         QStringLiteral("组建档案文档时出错，追加图像文件【1.tif】失败!\n原因：%2\n"
                        "导入已停止：文档【B-1】原有的页未改变，其余文件未导入。"), {41}},
        {"导入文件夹, a later image", "ImportFolder", [&](const QString&) { return QStringList{folder}; },
         QStringLiteral("2.tif"),
         QStringLiteral("组建档案文档时出错，追加图像文件【2.tif】失败!\n原因：%2\n"
                        "导入已停止：前1个图像文件已导入文档【B-1】，此文件及其后的文件未导入。"), {41}},
        {"导入追加页", "AppendPageFromFile", [&](const QString& bad) { return QStringList{bad}; },
         QStringLiteral("bad.tif"), QStringLiteral("追加页失败！文件=%1\n原因：%2\n文档原有的页未改变。"), {41}},
        {"导入插入页", "InsertPageFromFile", [&](const QString& bad) { return QStringList{bad}; },
         QStringLiteral("bad.tif"), QStringLiteral("插入页失败！文件=%1\n原因：%2\n文档原有的页未改变。"), {41}},
    };
    for (const auto& d : damages) {
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(d.name) + ", " + k.name);
            // The entry (or the batch's document) holds one page, shown.
            QDir(folder).removeRecursively();
            const bool toFolder = QLatin1String(k.key) == QLatin1String("ImportFolder");
            if (toFolder) image(QStringLiteral("in/B-1/0.tif"), {41});
            answers = {{toFolder ? folder : p1}};
            click(toFolder ? "ImportFolder" : "ImportDocument");
            ASSERT_TRUE(real.shown.isEmpty()) << real.shown.value(0).text.toStdString();
            const QString doc = toFolder ? QStringLiteral("B-1") : QStringLiteral("E1");
            ASSERT_EQ(widths(doc), (std::vector<int>{41}));
            // The folder of this kind: the damaged file between good ones.
            QDir(folder).removeRecursively();
            if (toFolder) {
                image(QStringLiteral("in/B-1/%1.tif").arg(k.badName == QLatin1String("1.tif") ? 2 : 1), {41});
                image(QStringLiteral("in/B-1/3.tif"), {42});
            }
            const QString bad = toFolder ? folder + u'/' + k.badName : path(QStringLiteral("pick/") + k.badName);
            QDir().mkpath(QFileInfo(bad).path());
            d.write(bad);

            real.press(QMessageBox::Ok);
            answers = {k.answer(bad)};
            click(k.key);
            EXPECT_TRUE(real.done());
            ASSERT_EQ(real.shown.size(), 1);
            EXPECT_EQ(real.shown[0].text, QString(k.box).replace(QStringLiteral("%1"), bad)
                                              .replace(QStringLiteral("%2"), d.cause.arg(k.badName)));
            EXPECT_EQ(widths(doc), k.widths);
            real.shown.clear();
        }
    }
}

// The selected entry's page list is damaged on the disk, so the entry looks
// empty: the chosen files do not replace its document, whose page files and
// list stay for mending, and the boxes say that nothing changed.
TEST_F(WorkspaceImportsTest, AnEntryWhosePageListCannotBeReadIsNotReplaced)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    const QString one = image(QStringLiteral("pick/one.tif"), {40, 41, 42});
    const QString good = image(QStringLiteral("pick/good.tif"), {60});
    auto w = open(3);
    w->resize(1366, 768);
    w->show();
    const auto import = [&](const QStringList& files) {
        answers = {files};
        QWidget* b = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    import({one});
    ASSERT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{40, 41, 42}));
    const QStringList pages = filesIn(QStringLiteral("E1"));
    const QString dat = GetDocDatPath(QStringLiteral("E1"));
    QFile f(dat);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray sound = f.readAll();
    f.close();
    const qsizetype first = sound.indexOf('$') + 1;
    const struct {
        const char* name;
        char fill;
    } cases[] = {{"zeroed after the first page", '\0'}, {"foreign bytes after the first page", char(0xFF)}};
    RealBoxes real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray damaged = sound.left(first) + QByteArray(sound.size() - first, c.fill);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(damaged), damaged.size());
        f.close();
        QFile::remove(dailyLogPath());
        real.shown.clear();
        real.press(QMessageBox::Ok);
        import({good});
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_EQ(real.shown[0].text, QStringLiteral("导入页失败！文件=") + good +
                                          QStringLiteral("\n原因：目录【E1】的页列表（Doc.dat）已损坏，不能读取，原有的页没有替换"
                                                         "\n目录原有的页未改变。"));
        EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("页列表已损坏"))) << qPrintable(readText(dailyLogPath()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), damaged);
        f.close();
        EXPECT_EQ(filesIn(QStringLiteral("E1")), pages);
    }
}

// A BMP cut short (of any kind the dialog offers) is damaged like a TIFF:
// the whole file is imported, the file cut short is refused and the entry
// keeps the pages it had.
TEST_F(WorkspaceImportsTest, BmpFilesCutShortAreRefused)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    const QString good = image(QStringLiteral("pick/good.tif"), {60});
    auto w = open(3);
    w->resize(1366, 768);
    w->show();
    RealBoxes real;
    const auto import = [&](const QStringList& files) {
        answers = {files};
        QWidget* b = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    };
    for (const BmpCase& c : cutShortBmpCases()) {
        SCOPED_TRACE(c.name);
        const QString whole = path(QStringLiteral("pick/whole.bmp"));
        {
            QFile f(whole);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_GT(f.write(bmpPage(c.kind)), 0);
        }
        import({whole});
        ASSERT_TRUE(real.shown.isEmpty());
        const std::vector<int> before = widths(QStringLiteral("E1"));
        ASSERT_EQ(before.size(), 1u);

        const QString cut = path(QStringLiteral("pick/cut.bmp"));
        writeCutShortBmp(cut, c.kind);
        real.press(QMessageBox::Ok);
        import({cut, good});
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_TRUE(real.shown[0].text.startsWith(QStringLiteral("导入页失败！文件=") + cut +
                                                  QStringLiteral("\n原因：文件【cut.bmp】的第1页无法读取：")))
            << real.shown[0].text.toStdString();
        EXPECT_TRUE(real.shown[0].text.endsWith(QStringLiteral("\n导入已停止：目录原有的页未改变，其余文件未导入。")));
        EXPECT_EQ(widths(QStringLiteral("E1")), before);
        EXPECT_EQ(filesIn(QStringLiteral("E1")).size(), 1u);
        real.shown.clear();
    }
}

TEST_F(WorkspaceImportsTest, PageImportWithoutAUsableEntryIsRefusedBeforeTheDialog)
{
    auto w = open(0);  // no catalogue rows
    EXPECT_TRUE(w->button(QStringLiteral("ImportDocument"))->isEnabled());
    answers = {{image(QStringLiteral("pick/one.tif"), {40})}};
    boxes->answers = {MsgAnswer::Ok};
    w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("请先选择要导入页的目录！")});
    EXPECT_TRUE(tree().isEmpty());

    // An entry whose name cannot be a folder of the batch is refused as well.
    w->tlMain_ButtonClick(QStringLiteral("Exit"));
    addEntry(1, QStringLiteral(".."), QStringLiteral("1"));
    w = open(1);
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Ok};
    w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("目录【..】不能作为文件夹名称，不能导入页！")});
    EXPECT_TRUE(tree().isEmpty());
}


// Chosen files imported into an entry whose batch folder lies on a small file
// system that fills up at each moment of the import in turn: the entry lists
// only whole pages (its old ones, or the new ones of the files that went in),
// a cut-short import says so, and once space is freed the same import goes
// through without any clearing.
TEST_F(WorkspaceImportsTest, ImportOnAFillingDiskListsOnlyWholePages)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 2 * 1024 * 1024);
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    const QString old = image(QStringLiteral("pick/old.tif"), {40, 41});
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QString file = path(QStringLiteral("pick/n%1.tif").arg(i));
        QDir().mkpath(QFileInfo(file).path());
        imaging::SaveSettings s;
        s.fileName = file;
        EXPECT_EQ(imaging::saveImageFile(noisyPage(600 + i, 400, 8), s), 0);
        files << file;
    }
    const std::vector<int> whole{600, 601, 602};
    int failures = 0;
    bool imported = false;
    for (qint64 room = 0; !imported && room < 1024 * 1024; room += 16 * 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        QDir(docFolder(QStringLiteral("E1"))).removeRecursively();
        auto w = open(3);
        answers = {{old}};
        w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
        ASSERT_EQ(widths(QStringLiteral("E1")), (std::vector<int>{40, 41}));
        ASSERT_TRUE(disk.leaveFree(room));
        boxes->shown.clear();
        boxes->answers.assign(4, MsgAnswer::Ok);
        answers = {files};
        w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
        const std::vector<int> now = widths(QStringLiteral("E1"));
        imported = now == whole;
        if (!imported) {
            ++failures;
            EXPECT_FALSE(boxes->shown.isEmpty()) << "a cut-short import must be told";
            const bool oldPages = now == std::vector<int>{40, 41};
            const bool prefix = !now.empty() && now.size() < 3 && std::equal(now.begin(), now.end(), whole.begin());
            EXPECT_TRUE(oldPages || prefix) << now.size();
            for (int x : now) EXPECT_GT(x, 0);
            disk.freeBallast();
            boxes->answers.clear();
            answers = {files};
            w->tlMain_ButtonClick(QStringLiteral("ImportDocument"));
            EXPECT_EQ(widths(QStringLiteral("E1")), whole);
        }
        boxes->answers.clear();
    }
    EXPECT_TRUE(imported);
    EXPECT_GT(failures, 2);
}

// The same import through the real toolbar button onto a full disk: every
// box of an import cut short by the disk names the full disk, as the
// system says it, rather than a write that merely failed.
TEST_F(WorkspaceImportsTest, AFullDiskIsNamedInTheImportBox)
{
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 2 * 1024 * 1024);
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        const QString file = path(QStringLiteral("pick/n%1.tif").arg(i));
        QDir().mkpath(QFileInfo(file).path());
        imaging::SaveSettings s;
        s.fileName = file;
        EXPECT_EQ(imaging::saveImageFile(noisyPage(600 + i, 400, 8), s), 0);
        files << file;
    }
    const QString full = QStringLiteral("磁盘已满（No space left on device）");
    int failures = 0;
    bool imported = false;
    for (qint64 room = 0; !imported && room < 1024 * 1024; room += 16 * 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        QDir(docFolder(QStringLiteral("E1"))).removeRecursively();
        auto w = open(3);
        w->show();
        ASSERT_TRUE(disk.leaveFree(room));
        RealBoxes real;
        real.press(QMessageBox::Ok);
        answers = {files};
        QWidget* button = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
        ASSERT_TRUE(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        imported = widths(QStringLiteral("E1")) == std::vector<int>{600, 601, 602};
        if (imported) {
            EXPECT_TRUE(real.shown.isEmpty());
            real.dropQueued();
            continue;
        }
        ++failures;
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_TRUE(real.shown[0].text.contains(full)) << real.shown[0].text.toStdString();
    }
    EXPECT_TRUE(imported);
    EXPECT_GT(failures, 2);
}

}  // namespace
}  // namespace kavo::test
