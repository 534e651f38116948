// ScanView: the enabling rule of the scan buttons, runs started by the
// buttons (with the fake scanner), the guard against a second run, the
// source choice, and the imports through the page view.
#include "runner_fixture.h"
#include "scanned_sheets.h"

#include "foundation/widgets/file_dialogs.h"
#include "scanning/scan_view.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class ScanViewTest : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("flat"));
        source->feeder = false;
        feeder = backend->add(QStringLiteral("feeder"));
        view = std::make_unique<ScanView>(nullptr, backend);
        view->setIsAppendAllPage(true);
        view->setIsInsertAllPage(true);
        view->lblCurrentScannerName[0]->setText(QStringLiteral("flat"));
        view->lblCurrentScannerName[1]->setText(QStringLiteral("feeder"));
        view->setShowScan_面板(true);
        view->resize(800, 600);
    }
    void TearDown() override
    {
        view.reset();
        setFileChooser(nullptr);
        RunnerFixture::TearDown();
    }
    // Enabled state of the six buttons: new, append, insert of kind 0, then of kind 1.
    std::vector<bool> buttons() const
    {
        return {view->btnScanNewDoc->isEnabled(),       view->btnScanAppendPage->isEnabled(),
                view->btnScanInsertPage->isEnabled(),   view->btnDoubleScanNewDoc->isEnabled(),
                view->btnDoubleScanAppendPage->isEnabled(), view->btnDoubleScanInsertPage->isEnabled()};
    }
    static std::vector<bool> newOnly() { return {true, false, false, true, false, false}; }
    static std::vector<bool> addOnly() { return {false, true, true, false, true, true}; }
    static std::vector<bool> none() { return std::vector<bool>(6, false); }
    void stack(FakeSource& s, std::initializer_list<int> widths)
    {
        s.pages.clear();
        s.read = 0;
        for (int w : widths) s.pages.push_back(fakePage(w, 40, 8, 300));
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source, feeder;
    std::unique_ptr<ScanView> view;
    // The three runs the feeder's buttons start: into a new document, shown
    // empty, or appended to or inserted into a shown document of two pages.
    enum class Run { NewDocument, Append, Insert };
    static constexpr Run kRuns[] = {Run::NewDocument, Run::Append, Run::Insert};
    void showFor(Run run, const QString& doc)
    {
        if (run == Run::NewDocument) {
            view->LoadImage(doc, 1);
        } else {
            makeDocument(doc, 2);
            view->LoadImage(doc, 2);
        }
    }
    void start(Run run)
    {
        if (run == Run::NewDocument) view->btnDoubleScanNewDoc_Click();
        else if (run == Run::Append) view->btnDoubleScanAppendPage_Click();
        else view->btnDoubleScanInsertPage_Click();
    }
};

}  // namespace

TEST_F(ScanViewTest, ButtonsFollowTheBindingAndTheView)
{
    EXPECT_EQ(buttons(), none());
    view->LoadImage(QStringLiteral("empty"));  // no Doc.dat: the view stays empty
    EXPECT_EQ(view->PageCount(), 0);
    EXPECT_EQ(buttons(), newOnly());
    makeDocument(QStringLiteral("doc"), 3);
    view->LoadImage(QStringLiteral("doc"));
    EXPECT_EQ(view->SelectedPageNum(), 1);
    EXPECT_EQ(buttons(), addOnly());
    view->setDocumentID(QStringLiteral("other"));  // the rule reads the view
    EXPECT_EQ(buttons(), addOnly());
    view->PrePage();
    EXPECT_EQ(view->SelectedPageNum(), 1);
    view->LoadImage(QStringLiteral("doc"), 3);
    view->NextPage();
    EXPECT_EQ(view->SelectedPageNum(), 3);
    view->ClearAll();
    EXPECT_EQ(buttons(), none());
}

TEST_F(ScanViewTest, ScanButtonRunsANewDocumentAndAFeederAppend)
{
    stack(*source, {60});
    stack(*feeder, {61, 62, 63});
    QSignalSpy newDoc(view.get(), &ScanView::ScanedNewDocumentEvent);
    QSignalSpy appended(view.get(), &ScanView::AppendPageScanedEvent);
    QSignalSpy added(view.get(), &ScanView::AddScanPageScanedEvent);
    view->LoadImage(QStringLiteral("doc"));
    QTest::mouseClick(view->btnScanNewDoc, Qt::LeftButton);
    EXPECT_EQ(newDoc.count(), 1);
    EXPECT_EQ(view->PageCount(), 1);
    EXPECT_EQ(buttons(), addOnly());
    view->btnDoubleScanAppendPage_Click();  // as F7 does
    EXPECT_EQ(appended.count(), 1);
    EXPECT_EQ(added.count(), 4);
    EXPECT_EQ(view->PageCount(), 4);
    EXPECT_EQ(view->SelectedPageNum(), 4);
    EXPECT_EQ(pageImage(QStringLiteral("doc"), 4).width(), 63);
    EXPECT_EQ(view->ScaningType(), 0);
    EXPECT_EQ(buttons(), addOnly());
}

TEST_F(ScanViewTest, NoSecondRunFromADisabledButtonOrDuringARun)
{
    stack(*feeder, {61, 62});
    view->btnDoubleScanNewDoc_Click();  // nothing bound: disabled
    EXPECT_EQ(feeder->opened, 0);
    view->LoadImage(QStringLiteral("doc"));
    int nested = 0;
    QObject::connect(view.get(), &ScanView::AddScanPageScanedEvent, view.get(), [&] {
        nested += view->btnScanNewDoc->isEnabled() || view->btnDoubleScanAppendPage->isEnabled();
        view->btnScanNewDoc_Click();
        view->btnDoubleScanAppendPage_Click();
    });
    view->btnDoubleScanNewDoc_Click();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(feeder->opened, 1);
    EXPECT_EQ(source->opened, 0);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 2);
}

TEST_F(ScanViewTest, InsertRunShowsTheFirstInsertedPage)
{
    const QStringList old = makeDocument(QStringLiteral("doc"), 4);
    stack(*feeder, {70, 71});
    QSignalSpy inserted(view.get(), &ScanView::InsertPageScanedEvent);
    view->LoadImage(QStringLiteral("doc"), 3);
    view->btnDoubleScanInsertPage_Click();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(view->PageCount(), 6);
    EXPECT_EQ(view->SelectedPageNum(), 3);
    EXPECT_EQ(pagesOf(QStringLiteral("doc"))[4], old[2]);
}

TEST_F(ScanViewTest, JammedFeederKeepsTheDocumentAndSaysSo)
{
    const QStringList old = makeDocument(QStringLiteral("doc"), 2);
    stack(*feeder, {70, 71, 72});
    feeder->failAtPage = 1;
    view->LoadImage(QStringLiteral("doc"), 1);
    view->btnDoubleScanAppendPage_Click();
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 3);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).mid(0, 2), old);
    EXPECT_EQ(view->SelectedPageNum(), 3);
    EXPECT_EQ(view->lblScanStatus->text(), QStringLiteral("扫描中止：扫描仪卡纸。已扫描的页已保存。"));
    EXPECT_EQ(view->LastScanError(), QStringLiteral("扫描仪卡纸"));
    EXPECT_EQ(buttons(), addOnly());
}

// The feeder jams after the first sheet and the page list cannot be written
// (a folder stands where Doc.dat goes): the box says the pages are not in the
// document, and the status line under the scan buttons does not say otherwise.
TEST_F(ScanViewTest, JammedRunWhosePageListCannotBeSavedDoesNotSayThePagesAreSaved)
{
    const auto blockDocDat = [](const QString& doc) {
        QFile::remove(GetDocDatPath(doc));
        QDir().mkpath(GetDocDatPath(doc) + QStringLiteral("/x"));
    };
    for (Run run : kRuns) {
        SCOPED_TRACE(int(run));
        const QString doc = QStringLiteral("doc%1").arg(int(run));
        showFor(run, doc);
        blockDocDat(doc);
        stack(*feeder, {70, 71, 72});
        feeder->failAtPage = 1;
        RealBoxes realBoxes;
        realBoxes.press(QMessageBox::Ok);
        start(run);
        ASSERT_EQ(realBoxes.shown.size(), 1);
        EXPECT_TRUE(realBoxes.shown[0].text.contains(QStringLiteral("没有列入文档")));
        EXPECT_EQ(filesIn(doc), run == Run::NewDocument ? 1 : 3);
        EXPECT_EQ(view->lblScanStatus->text(),
                  QStringLiteral("扫描中止：扫描仪卡纸。已扫描的页没有列入文档，页文件仍在文档文件夹中。"));
    }
}

// A black-and-white sheet in the middle of a feeder stack stops the run, but
// the feeder has already taken the sheets after it, and nothing of them is
// stored: the operator is told on the status line from which sheet to scan
// again, in every kind of run.
TEST_F(ScanViewTest, SheetsTakenAfterARefusedBlackAndWhiteSheetAreNamedOnTheStatusLine)
{
    for (Run run : kRuns) {
        SCOPED_TRACE(int(run));
        const QString doc = QStringLiteral("doc%1").arg(int(run));
        showFor(run, doc);
        feeder->pages.clear();
        feeder->read = 0;
        for (int i = 0; i < 6; ++i) feeder->pages.push_back(i == 3 ? fakePage(300, 400, 1, 300) : scannedSheet(i, 8));
        RealBoxes realBoxes;
        realBoxes.press(QMessageBox::Ok);
        // While the box about the 4th sheet stands, the feeder takes the
        // rest of the stack (on a busy machine it may not have yet).
        realBoxes.onShown = [&](const BoxSeen&) { (void)QTest::qWaitFor([&] { return feeder->read == 6; }, 10000); };
        start(run);
        ASSERT_EQ(realBoxes.shown.size(), 1);
        EXPECT_EQ(realBoxes.shown[0].text, QStringLiteral("扫描出来的图像是黑白图像！因此保存失败！"));
        EXPECT_EQ(pagesOf(doc).size(), run == Run::NewDocument ? 3 : 5);
        ASSERT_EQ(feeder->read, 6);  // the two sheets after the refused one were read
        EXPECT_EQ(view->lblScanStatus->text(),
                  QStringLiteral("扫描中止：第4张是黑白图像，没有保存；其后已进纸的2张也没有保存。请从第4张起重新扫描。"));
    }
}

TEST_F(ScanViewTest, SourceChoiceSetsTheLabelOfItsKind)
{
    scanner::ScannerSession::setSourceDialog([](scanner::ScannerSession& s) {
        s.LoadSourceList();
        s.SelectSourceAt(1);
    });
    view->btnSettingScanner_Click(0);
    EXPECT_EQ(view->lblCurrentScannerName[0]->text(), QStringLiteral("feeder"));
    EXPECT_EQ(view->PingBanScannerName, QStringLiteral("feeder"));
    scanner::ScannerSession::setSourceDialog([](scanner::ScannerSession&) {});  // cancelled
    view->btnSettingScanner_Click(1);
    EXPECT_EQ(view->lblCurrentScannerName[1]->text(), QStringLiteral("feeder"));  // the current one
    EXPECT_EQ(view->GaoSuScannerName, QStringLiteral("feeder"));
    scanner::ScannerSession::setSourceDialog({});
}

TEST_F(ScanViewTest, EmptySourceLabelAsksForAScanner)
{
    view->lblCurrentScannerName[0]->clear();
    makeDocument(QStringLiteral("doc"), 1);
    view->LoadImage(QStringLiteral("doc"));
    view->setShowScan_面板(true);
    EXPECT_EQ(view->lblCurrentScannerName[0]->text(), QStringLiteral("请选择扫描仪"));
    EXPECT_EQ(buttons(), addOnly());  // group 1 has a source and applies the rule to all six
    // No source name matches the label: the session opens the current source.
    stack(*source, {60});
    view->btnScanAppendPage_Click();
    EXPECT_EQ(source->opened, 1);
    EXPECT_EQ(view->PageCount(), 2);
}

TEST_F(ScanViewTest, FilesImportWithABrokenFileInTheMiddle)
{
    auto file = [&](const QString& name, int width) {
        imaging::SaveSettings s;
        s.fileName = path(name);
        EXPECT_EQ(imaging::saveImageFile(fakePage(width, 40, 8, 300), s), 0);
        return s.fileName;
    };
    const QString first = file(QStringLiteral("a.tif"), 50);
    QFile broken(path(QStringLiteral("b.tif")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    const QString third = file(QStringLiteral("c.tif"), 52);

    ASSERT_TRUE(view->ImportDocumentEX(first, QStringLiteral("entry")));
    view->LoadImage(QStringLiteral("entry"));
    // The refused file: one box, the scan screen's, with why the page routine
    // refused it and what stayed.
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->AppendPageFromFileEx(broken.fileName()));
    EXPECT_TRUE(view->AppendPageFromFileEx(third));
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->AppendPageFromFileEx(path(QString())));  // a folder
    ASSERT_EQ(pagesOf(QStringLiteral("entry")).size(), 2);
    EXPECT_EQ(pageImage(QStringLiteral("entry"), 2).width(), 52);
    QStringList texts;
    for (const Message& m : boxes->shown) texts << m.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("追加页失败！\n原因：不能打开图像文件【b.tif】：不是图像文件\n文档原有的页未改变。"),
                                  QStringLiteral("要追加的页文件不存在!")}));
}

TEST_F(ScanViewTest, BrowseForFolderFromOpensAtTheFolderWithoutItsSlash)
{
    QString asked;
    setFileChooser([&](const FileDialogRequest& r) {
        asked = r.startFolder;
        return QStringList{r.startFolder + QStringLiteral("/chosen")};
    });
    QString start = path(QStringLiteral("in/"));
    const QString chosen = view->BrowseForFolderFrom(nullptr, QStringLiteral("t"), start);
    EXPECT_EQ(start, path(QStringLiteral("in")));
    EXPECT_EQ(asked, start);
    EXPECT_EQ(chosen, start + QStringLiteral("/chosen"));
}

TEST_F(ScanViewTest, ChosenFileIsInsertedBeforeTheCurrentPageOrAppended)
{
    makeDocument(QStringLiteral("doc"), 3);
    view->LoadImage(QStringLiteral("doc"), 2);
    imaging::SaveSettings s;
    s.fileName = path(QStringLiteral("new.tif"));
    ASSERT_EQ(imaging::saveImageFile(fakePage(90, 40, 8, 300), s), 0);
    QString answer = s.fileName;
    setFileChooser([&](const FileDialogRequest&) { return answer.isEmpty() ? QStringList() : QStringList{answer}; });
    view->InsertPageFromFile();
    EXPECT_EQ(pageImage(QStringLiteral("doc"), 2).width(), 90);
    view->AppendPageFromFile();
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 5);
    EXPECT_EQ(pageImage(QStringLiteral("doc"), 5).width(), 90);
    EXPECT_TRUE(boxes->shown.isEmpty());
    answer.clear();  // cancelled
    view->InsertPageFromFile();
    EXPECT_TRUE(boxes->shown.isEmpty());
    answer = path(QStringLiteral("gone.tif"));
    boxes->answers = {MsgAnswer::Ok};
    view->InsertPageFromFile();
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("要插入的页文件不存在!"));
    EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), 5);
}

TEST_F(ScanViewTest, CancelledDriverDialogEndsAnAppendRunWithoutPages)
{
    const QStringList old = makeDocument(QStringLiteral("doc"), 3);
    stack(*source, {60});
    int asked = 0;
    scanner::ScannerSession::setDriverDialog([&](scanner::ScannerDevice&) {
        ++asked;
        return false;
    });
    QSignalSpy appended(view.get(), &ScanView::AppendPageScanedEvent);
    view->chkShowScanDlg->setChecked(true);
    view->LoadImage(QStringLiteral("doc"), 1);
    view->btnScanAppendPage_Click();
    scanner::ScannerSession::setDriverDialog({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(source->read, 0);
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), old);
    EXPECT_EQ(view->SelectedPageNum(), 3);
    EXPECT_EQ(appended.count(), 1);
    EXPECT_TRUE(view->lblScanStatus->text().isEmpty());
}

// The driver dialog's scan, by Enter in a value box or by its button: a value
// in the device's range scans once with it; a typed value outside the range
// is refused with a box, the dialog stays and, cancelled then, nothing is
// scanned or kept.
TEST_F(ScanViewTest, DriverDialogScansOnlyWithATypedValueInRange)
{
    const struct {
        const char* typed;
        bool byEnter;  // else a click on the scan button
        bool scans;
    } cases[] = {{"240", true, true}, {"30", true, false}, {"240", false, true}, {"30", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.typed), c.byEnter ? "Enter" : "click").toStdString());
        scanner::forgetAllSettings();
        const QStringList old = makeDocument(QStringLiteral("doc"), 3);
        stack(*source, {60});
        view->chkShowScanDlg->setChecked(true);
        view->LoadImage(QStringLiteral("doc"), 1);
        RealBoxes real;
        if (!c.scans) real.press(QMessageBox::Ok);
        bool stayed = false;
        ModalAnswers dialogs;
        dialogs.then([&](QWidget* d) {
            auto* resolution = d->findChild<QDoubleSpinBox*>(scanner::OptionName::Resolution);
            ASSERT_NE(resolution, nullptr);
            d->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(d));
            resolution->setFocus();
            resolution->selectAll();
            QTest::keyClicks(resolution, QString::fromLatin1(c.typed));
            if (c.byEnter)
                QTest::keyClick(resolution, Qt::Key_Return);
            else
                QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            stayed = d->isVisible();
            if (stayed) {
                EXPECT_EQ(resolution->cleanText(), QString::fromLatin1(c.typed));  // the typed text stays to correct
                QTest::keyClick(resolution, Qt::Key_Escape);
            }
        });
        view->btnScanAppendPage_Click();
        EXPECT_EQ(dialogs.titles.size(), 1);
        EXPECT_TRUE(real.done());
        EXPECT_EQ(stayed, !c.scans);
        EXPECT_EQ(source->read, c.scans ? 1 : 0);
        EXPECT_EQ(pagesOf(QStringLiteral("doc")).size(), c.scans ? 4 : 3);
        if (c.scans) {
            EXPECT_EQ(scanner::keptSettings(QStringLiteral("flat")).value(scanner::OptionName::Resolution).toDouble(), 240.0);
        } else {
            ASSERT_EQ(real.shown.size(), 1);
            EXPECT_EQ(real.shown[0].text, QStringLiteral("Resolution的值必须在50到600之间，请重新输入！"));
            EXPECT_FALSE(scanner::keptSettings(QStringLiteral("flat")).contains(scanner::OptionName::Resolution));
            EXPECT_EQ(pagesOf(QStringLiteral("doc")), old);
        }
    }
    scanner::forgetAllSettings();
}
