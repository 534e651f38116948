// The road of one batch from its registration to the delivered files, driven
// as an operator drives it and on the real parts only: the batch list makes
// the batch, the catalogue window imports it from a workbook and commits it,
// the workspace scans the stack through the SANE test backend's feeder into
// the first entry, splits it along the catalogue and commits the batch; then
// the export tool's window runs on the same database and batch tree, and the
// delivered files are read back.
#include "catalogue/frm_zhulu.h"
#include "export/frm_main.h"
#include "../export/output_readers.h"
#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/document/document.h"
#include "foundation/widgets/file_dialogs.h"
#include "platform/imaging/image_file.h"
#include "platform/ini/ini_file.h"
#include "platform/scanner/device_settings.h"
#include "platform/scanner/scanner_device.h"
#include "platform/scanner_dialogs/scanner_dialogs.h"
#include "support/modal_answers.h"
#include "support/sane_test_backend.h"
#include "support/temp_program_folder.h"
#include "support/xlsx_package.h"
#include "workflow/batch_list_model.h"
#include "workflow/frm_goto_page.h"
#include "workflow/frm_main.h"
#include "workflow/frm_new_batch.h"
#include "workflow/frm_scan_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo::test {
namespace {

const QString kBatch = QStringLiteral("WS-2026-001");
// The test backend's feeder holds ten sheets; the catalogue's counts add up to them.
const QList<QPair<QString, int>> kEntries = {
    {QStringLiteral("WS-2026-001-001"), 3}, {QStringLiteral("WS-2026-001-002"), 4}, {QStringLiteral("WS-2026-001-003"), 3}};
constexpr int kSheets = 10;
constexpr int kDpi = 150;

class RoadOfABatch : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        CloseConnection();
        useSaneTestBackend();
        scanner::forgetAllSettings();
        setFileChooser([this](const FileDialogRequest& r) {
            chosenKinds << r.kind;
            return chosenFile.isEmpty() ? QStringList() : QStringList{chosenFile};
        });
    }
    void TearDown() override
    {
        setFileChooser(nullptr);
        scanner::forgetAllSettings();
        CloseConnection();
        app().title = kKavoTitle;
        TempProgramFolder::TearDown();
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const Message& m : boxes->shown) t << m.text;
        return t;
    }
    static QString state(const QString& id)
    {
        RecordSet rs;
        if (!OpenRecordset(rs, QStringLiteral("SELECT BatchState FROM T_BatchInfo WHERE BatchID=?"), {id}) || rs.isEmpty())
            return QStringLiteral("<no row>");
        return rs[0].text(QStringLiteral("BatchState"));
    }
    static QStringList pagesOf(const QString& doc)
    {
        Document d;
        QStringList names;
        if (d.LoadDocument(doc, false))
            for (int i = 1; i <= d.PageCount(); ++i) names << d.GetPage(i);
        return names;
    }
    // The page names of the .tif files in a folder, sorted.
    static QStringList tifsIn(const QString& folder)
    {
        QStringList names = QDir(folder).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name);
        for (QString& n : names) n.chop(4);
        return names;
    }
    static void clickTool(FrmScanMain& w, const char* key)
    {
        QAction* a = w.button(QString::fromLatin1(key));
        QWidget* b = w.tlMain->widgetForAction(a);
        if (!b) b = w.tlMainRow2->widgetForAction(a);  // the toolbar's second row
        ASSERT_NE(b, nullptr) << key;
        ASSERT_TRUE(b->isEnabled()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The three windows of the road, as the batch list shows them.
    void newBatchDialog(frmNewBatch& d);
    void catalogueWindow(frmZhuLu& w);
    void workspace(FrmScanMain& w);

    QString batch = kBatch;  // the batch the three windows are driven on
    QString chosenFile;
    QList<FileDialogRequest::Kind> chosenKinds;
    QStringList opened;
    QStringList scannedPages;  // the stack in scan order
};

void RoadOfABatch::newBatchDialog(frmNewBatch& d)
{
    QTest::keyClicks(d.txtDNNO, batch);
    QTest::mouseClick(d.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(d.IsSuccess);
    EXPECT_EQ(state(batch), kStateCreated);
}

void RoadOfABatch::catalogueWindow(frmZhuLu& w)
{
    // The workbook: titles in row 1, one row per entry (name, page count).
    chosenFile = path(QStringLiteral("卷内目录.xlsx"));
    QList<QStringList> rows = {{QStringLiteral("文件名称"), QStringLiteral("页数")}};
    for (const auto& [name, pages] : kEntries) rows << QStringList{name, QString::number(pages)};
    ASSERT_TRUE(writeTextRowsXlsx(chosenFile, rows));

    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnExcelInput")), Qt::LeftButton);
    ASSERT_EQ(w.rowCount(), kEntries.size()) << boxTexts().join(u'\n').toStdString();
    for (int r = 0; r < kEntries.size(); ++r) {
        EXPECT_EQ(w.rowText(r, 1), kEntries[r].first);
        EXPECT_EQ(w.rowText(r, 2), QString::number(kEntries[r].second));
    }
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("txtPageCount"))->text(), QString::number(kSheets));

    boxes->answers = {MsgAnswer::Yes};
    QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("btnCommit")), Qt::LeftButton);
    EXPECT_EQ(boxTexts().last(), QStringLiteral("确认提交档案【") + batch + QStringLiteral("】？"));
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(state(batch), kStateCatalogued);
    EXPECT_EQ(GetBatchPageCount(batch), kSheets);
}

void RoadOfABatch::workspace(FrmScanMain& w)
{
    const QString root = path(QStringLiteral("Batchs/")) + batch;
    EXPECT_EQ(app().RootPath, root);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("档案扫描【") + batch + QStringLiteral("】"));
    EXPECT_EQ(w.DNPageNums, kSheets);
    EXPECT_EQ(w.lblPageCount->text(), QStringLiteral("档案页数：%1").arg(kSheets));
    ASSERT_EQ(w.lstView->topLevelItemCount(), kEntries.size());
    for (int i = 0; i < kEntries.size(); ++i) {
        EXPECT_EQ(w.lstView->topLevelItem(i)->text(0), kEntries[i].first);
        EXPECT_EQ(w.lstView->topLevelItem(i)->text(1), QString::number(kEntries[i].second));
    }
    EXPECT_EQ(w.GetDocName(-1), kEntries[0].first);  // opens on the first entry
    EXPECT_TRUE(w.button(QStringLiteral("ScanDocument"))->isChecked());
    ScanView& scan = *w.ScanView1;
    boxes->shown.clear();
    EXPECT_TRUE(scan.Frame面板_Scan->isVisibleTo(&w));
    ASSERT_TRUE(scan.btnDoubleScanNewDoc->isEnabled());

    // The high-speed scanner: the test backend's first device, chosen in the
    // source dialog; the driver dialog then sets the feeder, grey, 150 dpi.
    ModalAnswers dialogs;
    dialogs.then([](QWidget* d) {
        auto* list = d->findChild<QListWidget*>(QStringLiteral("lstSources"));
        const auto found = list->findItems(QStringLiteral("test:0"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found[0]);
        QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(scan.btnSettingScanner[1], Qt::LeftButton);
    EXPECT_EQ(scan.lblCurrentScannerName[1]->text(), QStringLiteral("test:0"));

    if (!scan.chkShowScanDlg->isChecked()) QTest::mouseClick(scan.chkShowScanDlg, Qt::LeftButton);
    ASSERT_TRUE(scan.chkShowScanDlg->isChecked());
    bool driverShown = false;
    dialogs.then([&driverShown](QWidget* d) {
        driverShown = true;
        auto* source = qobject_cast<QComboBox*>(d->findChild<QWidget*>(scanner::OptionName::Source));
        auto* mode = qobject_cast<QComboBox*>(d->findChild<QWidget*>(scanner::OptionName::Mode));
        auto* resolution = qobject_cast<QDoubleSpinBox*>(d->findChild<QWidget*>(scanner::OptionName::Resolution));
        ASSERT_TRUE(source && mode && resolution);
        // The device's values, shown in Chinese.
        source->setCurrentText(QStringLiteral("自动输稿器"));
        mode->setCurrentText(QStringLiteral("灰阶"));
        ASSERT_EQ(source->currentData().toString(), QStringLiteral("Automatic Document Feeder"));
        resolution->setValue(kDpi);
        QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(scan.btnDoubleScanNewDoc, Qt::LeftButton);
    EXPECT_TRUE(driverShown);
    EXPECT_EQ(dialogs.seen.size(), 2);  // the source choice and the driver dialog, nothing else

    // The whole stack lies in the first entry, in scan order, each page a file.
    scannedPages = pagesOf(kEntries[0].first);
    ASSERT_EQ(scannedPages.size(), kSheets) << scan.lblScanStatus->text().toStdString();
    QStringList sorted = scannedPages;
    sorted.sort();
    EXPECT_EQ(scannedPages, sorted);
    EXPECT_EQ(tifsIn(GetDocumentFolder(kEntries[0].first)), sorted);
    EXPECT_EQ(w.lblScanedPageCount->text(), QString::number(kSheets));
    EXPECT_EQ(w.panels[9]->text(), QStringLiteral("1/%1").arg(kSheets));
    QTest::keyClick(&w, Qt::Key_PageDown);  // the window pages whichever control has the focus
    EXPECT_EQ(w.panels[9]->text(), QStringLiteral("2/%1").arg(kSheets));
    ASSERT_TRUE(w.button(QStringLiteral("MoveMLPage"))->isEnabled());

    EXPECT_TRUE(boxes->shown.isEmpty()) << boxTexts().join(u'\n').toStdString();

    // The split along the catalogue.
    boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
    clickTool(w, "SplitDocument");
    EXPECT_EQ(boxTexts(), (QStringList{QStringLiteral("扫描页数与档案页数校验正确，是否执行分件？"), QStringLiteral("拆件成功！")}));
    int from = 0;
    for (const auto& [name, pages] : kEntries) {
        SCOPED_TRACE(name.toStdString());
        const QStringList range = scannedPages.mid(from, pages);
        EXPECT_EQ(pagesOf(name), range);
        EXPECT_EQ(tifsIn(GetDocumentFolder(name)), range);  // no page left behind or twice
        from += pages;
    }
    // The view shows the first entry's own range after the split.
    EXPECT_EQ(scan.PageCount(), kEntries[0].second);
    EXPECT_EQ(w.lblScanedPageCount->text(), QString::number(kSheets));

    // Selecting another entry shows its document.
    w.lstView->setCurrentItem(w.lstView->topLevelItem(1));
    EXPECT_EQ(w.panels[7]->text(), kEntries[1].first);
    EXPECT_EQ(scan.PageCount(), kEntries[1].second);

    // The commit hands the batch to the export tool and closes the window.
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Yes};
    clickTool(w, "CommitBatch");
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("确认提交档案包【") + batch + QStringLiteral("】？")});
    EXPECT_EQ(state(batch), kStateScanned);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(app().RootPath.isEmpty());
}

TEST_F(RoadOfABatch, FromRegistrationToDeliveredFiles)
{
    // The main program's batch list, wired as the program wires it.
    auto* list = new frmMain;
    std::unique_ptr<frmMain> owner(list);
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    int exportToolStarts = 0;
    list->startExportTool = [&exportToolStarts] { ++exportToolStarts; };
    list->openHelpPage = [](const QUrl&) {};
    list->showModal = [this](QDialog& d) {
        opened << d.objectName();
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        if (auto* n = qobject_cast<frmNewBatch*>(&d)) newBatchDialog(*n);
        else if (auto* z = qobject_cast<frmZhuLu*>(&d)) catalogueWindow(*z);
        else if (auto* s = qobject_cast<FrmScanMain*>(&d)) workspace(*s);
        else ADD_FAILURE() << "unexpected window " << d.objectName().toStdString();
        EXPECT_FALSE(d.isVisible()) << d.objectName().toStdString() << " stayed open";
        d.hide();
    };
    list->openScanWorkspace = [list](const QString& batchId) { RunScanWorkspace(list, batchId, list->showModal); };
    list->updateScanAvailability();
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    EXPECT_EQ(exportToolStarts, 1);  // the list brings the export tool up when it loads

    // 新增档案: the new-batch dialog, the catalogue window, the workspace.
    QTest::mouseClick(list->btnAdd, Qt::LeftButton);
    ASSERT_EQ(opened, (QStringList{QStringLiteral("frmNewBatch"), QStringLiteral("frmZhuLu"), QStringLiteral("FrmScanMain")}));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(state(kBatch), kStateScanned);

    // 成果输出: the export tool, its own settings in data.ini: one TIFF file per
    // document, in a folder of the batch under the output folder.
    QTest::mouseClick(list->btnOutput, Qt::LeftButton);
    EXPECT_EQ(exportToolStarts, 2);
    const QString out = path(QStringLiteral("成果"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString ini = path(QStringLiteral("data.ini"));
    ASSERT_TRUE(ini::write(ini, QStringLiteral("Setting"), QStringLiteral("SavePath"), out + u'/'));
    ASSERT_TRUE(ini::write(ini, QStringLiteral("Commit"), QStringLiteral("SaveFileType"), QStringLiteral("0")));
    ASSERT_TRUE(ini::write(ini, QStringLiteral("Commit"), QStringLiteral("IsMutiPage"), QStringLiteral("True")));
    ASSERT_TRUE(ini::write(ini, QStringLiteral("Commit"), QStringLiteral("IsCreateBatchFolder"), QStringLiteral("True")));
    app().title = kOrvendTitle;
    {
        orvend::frmMain tool;
        tool.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
        EXPECT_EQ(tool.txtSavePath->text(), out + u'/');
        boxes->shown.clear();
        QTest::mouseClick(tool.btnRun, Qt::LeftButton);
        EXPECT_FALSE(tool.isRunning());
        QStringList lines;
        for (int i = 0; i < tool.listProcessLog->count(); ++i) lines << tool.listProcessLog->item(i)->text();
        EXPECT_EQ(lines.first(), QStringLiteral("档案：") + kBatch + QStringLiteral("开始导出..."));
        EXPECT_EQ(lines.last(), QStringLiteral(" 没有扫描完成的档案！"));
        EXPECT_TRUE(boxes->shown.isEmpty()) << boxTexts().join(u'\n').toStdString();
        tool.close();
    }
    app().title = kKavoTitle;
    EXPECT_EQ(state(kBatch), kStateExported);

    // The delivered files: one multi-page TIFF per entry, each page the entry's
    // scanned page in order, at the scan's resolution. The batch tree is read,
    // never written: every page is still in place.
    app().RootPath = path(QStringLiteral("Batchs/")) + kBatch;
    QStringList delivered;
    for (QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        delivered << QDir(out).relativeFilePath(it.next());
    delivered.sort();
    QStringList expected;
    for (const auto& [name, pages] : kEntries) expected << kBatch + u'/' + name + QStringLiteral(".tif");
    EXPECT_EQ(delivered, expected);
    for (const auto& [name, pages] : kEntries) {
        SCOPED_TRACE(name.toStdString());
        const QString file = out + u'/' + kBatch + u'/' + name + QStringLiteral(".tif");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(imaging::detectFormat(f.read(16)), imaging::FileFormat::Tiff);
        int error = 0;
        ASSERT_EQ(imaging::imageFilePageCount(file, error), pages);
        const QStringList scanned = pagesOf(name);
        ASSERT_EQ(scanned.size(), pages);
        for (int p = 1; p <= pages; ++p) {
            const imaging::Image page = imaging::loadImageFile(file, p, error);
            ASSERT_EQ(error, 0) << "page " << p;
            const imaging::Image source = imaging::loadImageFile(GetPageImagePath(name, scanned[p - 1]), 1, error);
            ASSERT_EQ(error, 0) << "scanned page " << p;
            EXPECT_EQ(page.dpiX(), kDpi);
            EXPECT_EQ(page.dpiY(), kDpi);
            EXPECT_EQ(source.dpiX(), kDpi);
            EXPECT_GT(page.width(), 0);
            EXPECT_EQ(page.width(), source.width());
            EXPECT_EQ(page.height(), source.height());
        }
    }

    // Back in the batch list, the finished batch shows with its state.
    QTest::mouseClick(list->chkViewFinishState, Qt::LeftButton);
    QTest::mouseClick(list->cmdSearch, Qt::LeftButton);
    ASSERT_EQ(list->batches()->rowCount(), 1);
    EXPECT_EQ(list->batches()->text(0, BatchListModel::ColBatchID), kBatch);
    EXPECT_EQ(list->batches()->text(0, BatchListModel::ColState), kStateExported);
    EXPECT_EQ(list->lblFinishCount->text(), QStringLiteral("1"));

    // Nothing on the road went wrong quietly.
    const QString log = readText(dailyLogPath());
    for (const char* word : {"Err", "出错", "失败"}) EXPECT_FALSE(log.contains(QString::fromUtf8(word))) << log.toStdString();
}


// The batch goes round again: after its first delivery the archive's checker
// finds that its last two entries are one document. The operator reopens the
// batch from the list, moves the third entry's pages behind the second's,
// takes the third entry out of the catalogue and gives the second its new
// page count, commits the batch again and delivers it again into the same
// output folder, in each output form that the workshops use; also with
// another batch delivered into that folder in between, whose catalogue names
// its entries alike (so that without folders its files take the same names).
struct OutputForm {
    const char* what;
    const char* saveFileType;  // 0 TIFF, 1 JPEG, 2 PDF
    bool multiPage;
    bool batchFolder, docFolder;
    const char* extension;
};
void PrintTo(const OutputForm& form, std::ostream* os) { *os << form.what; }
const OutputForm kOutputForms[] = {
    {"per-page TIFF with document folders", "0", false, true, true, ".tif"},
    {"one PDF per document without folders", "2", true, false, false, ".pdf"},
    {"per-page JPEG", "1", false, true, false, ".jpg"},
};

class BatchDeliveredAgain : public RoadOfABatch, public ::testing::WithParamInterface<std::tuple<OutputForm, bool>> {
protected:
    // The files the form gives an entry of so many pages, relative to the output folder.
    static QStringList filesOf(const OutputForm& form, const QString& entry, int pages, const QString& batchId = kBatch)
    {
        QString folder;
        if (form.batchFolder) folder += batchId + u'/';
        if (form.docFolder) folder += entry + u'/';
        if (form.multiPage) return {folder + entry + QString::fromLatin1(form.extension)};
        QStringList files;
        for (int p = 1; p <= pages; ++p)
            files << folder + entry + QStringLiteral("%1").arg(p, 3, 10, QChar(u'0')) + QString::fromLatin1(form.extension);
        return files;
    }
    QStringList delivered(const QString& out) const
    {
        QStringList files;
        for (QDirIterator it(out, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString f = QDir(out).relativeFilePath(it.next());
            if (!QFileInfo(f).fileName().startsWith(u'.')) files << f;
        }
        files.sort();
        return files;
    }
    // One run of the export tool's window on what the settings file says; its list.
    QStringList exportRun()
    {
        app().title = kOrvendTitle;
        QStringList lines;
        {
            orvend::frmMain tool;
            tool.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&tool));
            boxes->shown.clear();
            QTest::mouseClick(tool.btnRun, Qt::LeftButton);
            EXPECT_FALSE(tool.isRunning());
            for (int i = 0; i < tool.listProcessLog->count(); ++i) lines << tool.listProcessLog->item(i)->text();
            EXPECT_TRUE(boxes->shown.isEmpty()) << boxTexts().join(u'\n').toStdString();
            tool.close();
        }
        app().title = kKavoTitle;
        return lines;
    }
};

TEST_P(BatchDeliveredAgain, TheSecondDeliveryHoldsExactlyTheCorrectedBatch)
{
    const auto& [form, anotherBetween] = GetParam();
    const QString otherBatch = QStringLiteral("WS-2026-002");
    auto* list = new frmMain;
    std::unique_ptr<frmMain> owner(list);
    list->setAttribute(Qt::WA_DeleteOnClose, false);
    list->startExportTool = [] {};
    list->openHelpPage = [](const QUrl&) {};
    std::function<void(QDialog&)> onWindow;
    list->showModal = [&](QDialog& d) {
        opened << d.objectName();
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        onWindow(d);
        d.hide();
    };
    list->openScanWorkspace = [list](const QString& batchId) { RunScanWorkspace(list, batchId, list->showModal); };
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));

    // The first road and the first delivery.
    onWindow = [this](QDialog& d) {
        if (auto* n = qobject_cast<frmNewBatch*>(&d)) newBatchDialog(*n);
        else if (auto* z = qobject_cast<frmZhuLu*>(&d)) catalogueWindow(*z);
        else if (auto* s = qobject_cast<FrmScanMain*>(&d)) workspace(*s);
    };
    QTest::mouseClick(list->btnAdd, Qt::LeftButton);
    ASSERT_EQ(state(kBatch), kStateScanned);
    ASSERT_FALSE(HasFatalFailure());
    const QString out = path(QStringLiteral("成果"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QString ini = path(QStringLiteral("data.ini"));
    const auto setting = [&ini](const char* section, const char* key, const QString& value) {
        ASSERT_TRUE(ini::write(ini, QString::fromLatin1(section), QString::fromLatin1(key), value));
    };
    const auto flag = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    setting("Setting", "SavePath", out + u'/');
    setting("Commit", "SaveFileType", QString::fromLatin1(form.saveFileType));
    setting("Commit", "IsMutiPage", flag(form.multiPage));
    setting("Commit", "IsCreateBatchFolder", flag(form.batchFolder));
    setting("Commit", "IsCreateDocFolder", flag(form.docFolder));
    setting("Commit", "ReNameFormat", QStringLiteral("档案（件）名称"));
    setting("Commit", "LiuShuiHao", QStringLiteral("3"));
    exportRun();
    ASSERT_EQ(state(kBatch), kStateExported);
    QStringList first;
    for (const auto& [name, pages] : kEntries) first << filesOf(form, name, pages);
    first.sort();
    ASSERT_EQ(delivered(out), first);

    const QString second = kEntries[1].first, third = kEntries[2].first;
    app().RootPath = path(QStringLiteral("Batchs/")) + kBatch;
    const QStringList merged = pagesOf(second) + pagesOf(third);
    app().RootPath.clear();
    // The other batch's whole road and its delivery.
    QStringList others;
    if (anotherBetween) {
        batch = otherBatch;
        QTest::mouseClick(list->btnAdd, Qt::LeftButton);
        ASSERT_EQ(state(otherBatch), kStateScanned);
        ASSERT_FALSE(HasFatalFailure());
        exportRun();
        ASSERT_EQ(state(otherBatch), kStateExported);
        batch = kBatch;
        for (const auto& [name, pages] : kEntries) others << filesOf(form, name, pages, otherBatch);
    }
    const auto selectBatch = [list] {
        QTest::mouseClick(list->cmdSearch, Qt::LeftButton);
        for (int r = 0; r < list->batches()->rowCount(); ++r)
            if (list->batches()->text(r, BatchListModel::ColBatchID) == kBatch)
                list->lstBatchView->setCurrentIndex(list->batches()->index(r, 0));
        ASSERT_TRUE(list->lstBatchView->currentIndex().isValid());
    };
    QTest::mouseClick(list->chkViewFinishState, Qt::LeftButton);
    selectBatch();

    // 扫描档案 on the delivered batch asks first; in the workspace the third
    // entry's pages go one by one behind the second's.
    onWindow = [&](QDialog& d) {
        if (auto* move = qobject_cast<frmGotoPage*>(&d)) {
            move->cboML->setCurrentIndex(1);
            move->cboML_Click();
            move->cboLocal->setCurrentIndex(1);  // behind its last page
            QTest::mouseClick(move->cmdOk, Qt::LeftButton);
            return;
        }
        auto* w = qobject_cast<FrmScanMain*>(&d);
        ASSERT_TRUE(w);
        w->lstView->setCurrentItem(w->lstView->topLevelItem(2));
        ASSERT_EQ(w->ScanView1->PageCount(), kEntries[2].second);
        for (int i = 0; i < kEntries[2].second; ++i) clickTool(*w, "MoveMLPage");
        // The moved pages come in as new page files, behind the second entry's own.
        EXPECT_EQ(pagesOf(second).mid(0, kEntries[1].second), merged.mid(0, kEntries[1].second));
        EXPECT_EQ(pagesOf(second).size(), merged.size());
        w->close();
    };
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Yes};
    QTest::mouseClick(list->cmdScan, Qt::LeftButton);
    EXPECT_EQ(boxTexts().value(0), QStringLiteral("档案已处理完成，是否需要重新处理！"));
    ASSERT_FALSE(HasFatalFailure());

    // 编辑目录: the third entry goes, the second takes its pages' count.
    onWindow = [&](QDialog& d) {
        auto* z = qobject_cast<frmZhuLu*>(&d);
        ASSERT_TRUE(z);
        const auto button = [z](const char* name) { return z->findChild<QPushButton*>(QLatin1String(name)); };
        const auto clickRow = [z](int row) {
            QTreeWidgetItem* item = z->list()->topLevelItem(row);
            QTest::mouseClick(z->list()->viewport(), Qt::LeftButton, Qt::NoModifier, z->list()->visualItemRect(item).center());
        };
        clickRow(2);
        boxes->answers = {MsgAnswer::Ok};
        QTest::mouseClick(button("btnDel"), Qt::LeftButton);
        ASSERT_EQ(z->rowCount(), 2);
        clickRow(1);
        boxes->answers = {MsgAnswer::Ok};
        QTest::mouseClick(button("btnEdit"), Qt::LeftButton);
        QLineEdit* pages = z->editor(2);
        pages->selectAll();
        QTest::keyClicks(pages, QString::number(merged.size()));
        QTest::mouseClick(button("btnEdit"), Qt::LeftButton);
        EXPECT_EQ(z->rowText(1, 2), QString::number(merged.size()));
        boxes->answers = {MsgAnswer::Yes};
        QTest::mouseClick(button("btnCommit"), Qt::LeftButton);
        EXPECT_EQ(z->result(), QDialog::Accepted) << boxTexts().join(u'\n').toStdString();
    };
    boxes->shown.clear();
    boxes->answers = {MsgAnswer::Yes};
    QTest::mouseClick(list->btnEditJLML, Qt::LeftButton);
    EXPECT_EQ(boxTexts().value(0), QStringLiteral("档案已处理完成，是否需要重新处理！"));
    ASSERT_EQ(state(kBatch), kStateCatalogued);

    // 扫描档案 again: the workspace commits the corrected batch.
    onWindow = [&](QDialog& d) {
        auto* w = qobject_cast<FrmScanMain*>(&d);
        ASSERT_TRUE(w);
        ASSERT_EQ(w->lstView->topLevelItemCount(), 2);
        boxes->answers = {MsgAnswer::Yes};
        clickTool(*w, "CommitBatch");
    };
    QTest::mouseClick(list->chkViewFinishState, Qt::LeftButton);
    selectBatch();
    boxes->shown.clear();
    QTest::mouseClick(list->cmdScan, Qt::LeftButton);
    ASSERT_EQ(state(kBatch), kStateScanned) << boxTexts().join(u'\n').toStdString();

    // The second delivery: the two entries as they now are, nothing of the
    // third entry's first delivery, and the list says what went. The other
    // batch's files stay, also those that had replaced the third entry's.
    const QStringList lines = exportRun();
    EXPECT_EQ(state(kBatch), kStateExported);
    QStringList now = filesOf(form, kEntries[0].first, kEntries[0].second) + filesOf(form, second, merged.size());
    QStringList stale = filesOf(form, third, kEntries[2].second);
    for (const QString& f : others) {
        if (!now.contains(f)) now << f;
        stale.removeAll(f);
    }
    now.sort();
    EXPECT_EQ(delivered(out), now) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("删除了上次导出中已不属于该档案的文件")),
              stale.isEmpty() ? QStringList()
                              : QStringList{QStringLiteral("档案：") + kBatch +
                                            QStringLiteral(" 删除了上次导出中已不属于该档案的文件 %1 个").arg(stale.size())})
        << lines.join(u'\n').toStdString();
    if (form.docFolder) { EXPECT_FALSE(QFileInfo::exists(out + u'/' + kBatch + u'/' + third)); }  // its folder went with its files
    if (form.multiPage) {
        const QString file = out + u'/' + filesOf(form, second, 0).first();
        EXPECT_EQ(orvend::test::readPdf(file).pages, merged.size());
    }
}

INSTANTIATE_TEST_SUITE_P(OutputForms, BatchDeliveredAgain, ::testing::Combine(::testing::ValuesIn(kOutputForms), ::testing::Bool()));

}  // namespace
}  // namespace kavo::test
