// A feeder run killed with SIGKILL (the scan screen in a process of its own,
// the SANE test backend's feeder) loses no page: opening the document offers
// the run's pages back, in scan order, where the run put them.
#include "runner_fixture.h"

#include "scanning/scan_view.h"
#include "support/real_boxes.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <algorithm>

using namespace kavo;
using namespace kavo::test;

namespace {

class InterruptedRuns : public RunnerFixture {
protected:
    // The scan screen of another process scans into doc (kind: new, append or
    // insert:<page>) and is killed once `pages` pages of the run are stored.
    void killDuringRun(const QString& doc, const QString& kind, int pages)
    {
        QProcess run;
        run.start(QStringLiteral(KAVO_FEEDER_RUN), {dir.path(), app().RootPath, doc, kind, QString::number(pages)});
        ASSERT_TRUE(run.waitForStarted(30000));
        QByteArray said;
        while (!said.contains('\n') && run.waitForReadyRead(60000)) said += run.readAllStandardOutput();
        ASSERT_EQ(said, QByteArray("stored ") + QByteArray::number(pages) + '\n')
            << run.readAllStandardError().toStdString();
        run.kill();  // SIGKILL, in the middle of the run
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
    }
    // Page names of the .tif files of doc that are not in `old`, in scan order
    // (the generator's counter ends each name).
    static QStringList newPages(const QString& doc, const QStringList& old)
    {
        QStringList names;
        for (QString file : QDir(GetDocumentFolder(doc)).entryList({QStringLiteral("*.tif")}, QDir::Files)) {
            file.chop(4);
            if (!old.contains(file)) names << file;
        }
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return a.mid(11).toLongLong() < b.mid(11).toLongLong(); });
        return names;
    }
    static QStringList runFiles(const QString& doc)
    {
        return QDir(GetDocumentFolder(doc)).entryList({QStringLiteral("*Doc.scan*")}, QDir::Files | QDir::Hidden);
    }
    static QString offer(const QString& doc, int pages)
    {
        return QStringLiteral("文档【%1】上次扫描没有正常结束，已扫描的 %2 页还没有列入文档。\n是否按扫描顺序把这些页加回文档？")
            .arg(doc)
            .arg(pages);
    }
};

TEST_F(InterruptedRuns, KilledFeederRunsGiveTheirPagesBackInScanOrder)
{
    struct Case {
        const char* what;
        const char* kind;
        int oldPages;
        int storedBeforeKill;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"new document, killed after its first page", "new", 0, 1, QMessageBox::Yes},
        {"new document, killed after page 4", "new", 0, 4, QMessageBox::Yes},
        {"append, killed after page 3", "append", 3, 3, QMessageBox::Yes},
        {"insert before page 2, killed after page 2", "insert:2", 3, 2, QMessageBox::Yes},
        {"new document, killed after page 2, the offer declined", "new", 0, 2, QMessageBox::No},
    };
    RealBoxes realBoxes;
    ScanView view;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString doc = QStringLiteral("doc%1").arg(++n);
        const QStringList old = c.oldPages > 0 ? makeDocument(doc, c.oldPages) : QStringList();
        killDuringRun(doc, QString::fromLatin1(c.kind), c.storedBeforeKill);
        if (HasFatalFailure()) return;
        const QStringList scanned = newPages(doc, old);
        ASSERT_EQ(scanned.size(), c.storedBeforeKill);
        EXPECT_EQ(pagesOf(doc), old);  // the run's list was never saved

        // The operator opens the document.
        realBoxes.press(c.answer);
        view.LoadImage(doc);
        ASSERT_TRUE(realBoxes.done());
        EXPECT_EQ(realBoxes.shown.last().text, offer(doc, c.storedBeforeKill));
        EXPECT_EQ(realBoxes.shown.last().title, app().title);

        QStringList expected = old;  // declined: the list stays as it was
        if (c.answer == QMessageBox::Yes) {
            if (QLatin1String(c.kind) == QLatin1String("insert:2"))
                for (int i = 0; i < scanned.size(); ++i) expected.insert(1 + i, scanned[i]);
            else
                expected += scanned;
        }
        EXPECT_EQ(pagesOf(doc), expected);
        EXPECT_EQ(view.PageCount(), expected.size());
        for (int i = 1; i <= int(expected.size()); ++i) EXPECT_FALSE(pageImage(doc, i).isNull()) << "page " << i;
        EXPECT_EQ(newPages(doc, old), scanned);  // declined, the page files stay
        EXPECT_TRUE(runFiles(doc).isEmpty()) << runFiles(doc).join(u',').toStdString();

        const int shown = int(realBoxes.shown.size());
        view.LoadImage(doc);  // asked once only
        EXPECT_EQ(realBoxes.shown.size(), shown);
    }

    // A run that ends normally leaves nothing to offer.
    sane(feeder());
    view.lblCurrentScannerName[1]->setText(QStringLiteral("test:0"));
    view.setShowScan_面板(true);
    view.setIsAppendAllPage(true);
    view.LoadImage(QStringLiteral("doc3"));
    const int before = int(pagesOf(QStringLiteral("doc3")).size());
    view.btnDoubleScanAppendPage->click();
    EXPECT_EQ(pagesOf(QStringLiteral("doc3")).size(), before + 10);
    EXPECT_TRUE(runFiles(QStringLiteral("doc3")).isEmpty());
    view.LoadImage(QStringLiteral("doc3"));
    EXPECT_EQ(realBoxes.shown.size(), 5);
}

}  // namespace
