// The export window during a run: what stays usable, 停止, and closing the
// window while a document is being written.
#include "export/frm_main.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/numbers.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_save.h"
#include "platform/ini/ini_file.h"
#include "support/real_boxes.h"
#include "support/temp_program_folder.h"
#include "support/typing.h"

#include "../../bench/sample_pages.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace kavo::orvend {
namespace {

class ExportWindowRun : public test::TempProgramFolder {
protected:
    // The base SetUp runs first, then data.ini gets SavePath pointing at out/, so every window
    // made later delivers there and the tests can list what it wrote.
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        ASSERT_TRUE(CheckConnection());
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        ini::write(path(QStringLiteral("data.ini")), QStringLiteral("Setting"), QStringLiteral("SavePath"), out + u'/');
    }
    void TearDown() override
    {
        // The pump callbacks capture the test's local window by reference, so they are cleared
        // before anything else; a pump left installed could call into a window that no longer
        // exists.
        setEventPump(nullptr);
        CloseConnection();
        TempProgramFolder::TearDown();
    }
    // Batches of two documents of three 1-bit pages each.
    void addBatch(const QString& id, const QString& created)
    {
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                       {id, kStateScanned, created});
        for (const char* doc : {"D01", "D02"}) {
            const QString folder = path(QStringLiteral("Batchs/")) + id + u'/' + QLatin1String(doc);
            QDir().mkpath(folder);
            QString list;
            for (int p = 1; p <= 3; ++p) {
                imaging::Image img = imaging::Image::blank(100, 100, 1, kSystemWindowColor);
                img.setResolution(200, 200);
                imaging::SaveSettings s;
                s.fileName = folder + QStringLiteral("/P%1.tif").arg(p);
                s.format = imaging::SaveCode::FormatTiffBitonal;
                s.tiffCompression = imaging::SaveCode::TiffG4;
                ASSERT_EQ(imaging::saveImageFile(img, s), 0);
                list += QStringLiteral("P%1$").arg(p);
            }
            ASSERT_TRUE(writeText(folder + QStringLiteral("/Doc.dat"), list));
        }
    }
    // Gives an empty string when no row has that BatchID, so a missing batch fails the comparisons
    // instead of crashing.
    QString state(const QString& id)
    {
        RecordSet rs;
        EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT BatchState FROM T_BatchInfo WHERE BatchID=?"), {id}));
        return rs.isEmpty() ? QString() : rs[0].text(QStringLiteral("BatchState"));
    }
    // Copies every progress line in list order; tests look at first(), last() and the line that
    // follows a given one.
    QStringList lines(const frmMain& w)
    {
        QStringList l;
        for (int i = 0; i < w.listProcessLog->count(); ++i) l << w.listProcessLog->item(i)->text();
        return l;
    }
    // A document of typed pages as the scanner stores them (1-bit, G4).
    QStringList addTextDocument(const QString& batch, const QString& doc, int pages)
    {
        const QString folder = path(QStringLiteral("Batchs/")) + batch + u'/' + doc;
        QDir().mkpath(folder);
        QStringList names;
        for (int p = 1; p <= pages; ++p) {
            imaging::Image img(bench::textPage(unsigned(p)));
            img.setResolution(bench::kPageDpi, bench::kPageDpi);
            imaging::SaveSettings s;
            s.fileName = folder + QStringLiteral("/T%1.tif").arg(p);
            s.format = imaging::SaveCode::FormatTiffBitonal;
            s.tiffCompression = imaging::SaveCode::TiffG4;
            EXPECT_EQ(imaging::saveImageFile(img, s), 0);
            names << QStringLiteral("T%1").arg(p);
        }
        listPages(batch, doc, names);
        return names;
    }
    // Writes the page list in the scanner's form: each name followed by '$', e.g. {"T1","T3"}
    // gives "T1$T3$".
    void listPages(const QString& batch, const QString& doc, const QStringList& names)
    {
        EXPECT_TRUE(writeText(path(QStringLiteral("Batchs/")) + batch + u'/' + doc + QStringLiteral("/Doc.dat"),
                              names.join(u'$') + u'$'));
    }
    // The batch committed again in the main program.
    void recommit(const QString& id)
    {
        // Only the state is reset. Tests that also need an empty Remark clear it with their own
        // UPDATE.
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID=?"), {kStateScanned, id});
    }
    // Only files directly in out/, hidden ones included, sorted by name. A leftover hidden file of
    // a cut-short run therefore shows up, and the result can be compared with an ordered list.
    QStringList outputFiles() const { return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString out;
};

// Two batches, so the test can see where 停止 takes effect: between batches, not inside one. "old
// line" checks that 启动 clears the list before the run.
TEST_F(ExportWindowRun, DuringARunOnlyStopActs)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.listProcessLog->addItem(QStringLiteral("old line"));

    bool checked = false;
    // The `checked` guard makes the checks and the click happen at the first pump only. Later
    // pumps of the same run do nothing, so 停止 is clicked once.
    setEventPump([&] {
        if (checked) return;
        checked = true;
        for (QGroupBox* f : {w.Frame1, w.Frame2, w.Frame3, w.Frame4, w.Frame5, w.Frame6})
            EXPECT_FALSE(f->isEnabled()) << f->objectName().toStdString();
        EXPECT_FALSE(w.btnRun->isEnabled());
        EXPECT_FALSE(w.btnExit->isEnabled());
        EXPECT_TRUE(w.btnStop->isEnabled());
        EXPECT_TRUE(w.isRunning());
        QTest::mouseClick(w.btnStop, Qt::LeftButton);
    });
    QTest::mouseClick(w.btnRun, Qt::LeftButton);
    EXPECT_TRUE(checked);
    // The batch in work was finished and marked; the next one waits.
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("B")), kStateScanned);
    // The first line is the start of batch A, not "old line", so the list was emptied when the run
    // began.
    EXPECT_EQ(lines(w).first(), QStringLiteral("档案：A开始导出..."));
    EXPECT_EQ(lines(w).last(), QStringLiteral(" "));
    for (QGroupBox* f : {w.Frame1, w.Frame2, w.Frame3, w.Frame4, w.Frame5, w.Frame6}) EXPECT_TRUE(f->isEnabled());
    EXPECT_TRUE(w.btnRun->isEnabled());
    EXPECT_TRUE(w.btnExit->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());

    // 启动 again exports everything left, and the run ends by itself.
    setEventPump(nullptr);
    QTest::mouseClick(w.btnRun, Qt::LeftButton);
    EXPECT_EQ(state(QStringLiteral("B")), kStateExported);
    EXPECT_EQ(lines(w).last(), QStringLiteral(" 没有扫描完成的档案！"));
}

TEST_F(ExportWindowRun, ClosingDuringARunSavesSettingsAndEndsCleanly)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    // Written before the window is made, so the window starts with this multi-page option set.
    ini::write(path(QStringLiteral("data.ini")), QStringLiteral("Commit"), QStringLiteral("IsMutiPage"),
               QStringLiteral("True"));
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Typed before the run; the check below shows that closing mid-run still stores it in data.ini
    // under Commit/LiuShuiHao.
    w.txtLiuShui->setText(QStringLiteral("5"));
    int pumps = 0;
    setEventPump([&] {
        // Closing at the first pump, after the first page, leaves the batch unfinished. The checks
        // below require no file at all in out/, hidden ones included, and the batch still
        // kStateScanned.
        if (++pumps == 1) w.close();  // the close box, after the first page
    });
    QTest::mouseClick(w.btnRun, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isRunning());
    EXPECT_EQ(ini::read(path(QStringLiteral("data.ini")), QStringLiteral("Commit"), QStringLiteral("LiuShuiHao")),
              QStringLiteral("5"));
    // The batch keeps its state and no half-written file is left.
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Closed right after a document was exported: the next document is not begun.
TEST_F(ExportWindowRun, ClosingBetweenDocumentsStartsNoOtherDocument)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    setEventPump([&] {
        // The isVisible() test keeps later pumps from closing again. The window closes as soon as
        // D01's success line is the last line, before D02 begins.
        if (w.isVisible() && lines(w).last() == QStringLiteral("D01 导出成功！")) w.close();
    });
    QTest::mouseClick(w.btnRun, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(lines(w).last(), QStringLiteral("D01 导出成功！"));
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    // D01's three page files stay, while D02 has none and the batch stays unmarked, since not all
    // its documents were delivered.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("D01001.tif"), QStringLiteral("D01002.tif"), QStringLiteral("D01003.tif")}));
}

// A batch exported again after pages were taken out of its documents: the
// page files of the earlier export beyond the new last page go, so the
// delivery holds the document as it is now, and the list says so.
TEST_F(ExportWindowRun, ExportedAgainWithFewerPagesLeavesNoPageOfTheEarlierExport)
{
    Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                   {QStringLiteral("A"), kStateScanned, QStringLiteral("2026-01-01 08:00:00")});
    // D01 gets 4 pages and D02 gets 1, so the first delivery leaves five page files.
    const QStringList d01 = addTextDocument(QStringLiteral("A"), QStringLiteral("D01"), 4);
    addTextDocument(QStringLiteral("A"), QStringLiteral("D02"), 1);
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.btnRun, Qt::LeftButton);
    ASSERT_EQ(state(QStringLiteral("A")), kStateExported);
    ASSERT_EQ(outputFiles(), (QStringList{QStringLiteral("D01001.tif"), QStringLiteral("D01002.tif"),
                                          QStringLiteral("D01003.tif"), QStringLiteral("D01004.tif"),
                                          QStringLiteral("D02001.tif")}));

    // Pages 2 and 4 of D01 taken out, the batch committed again.
    listPages(QStringLiteral("A"), QStringLiteral("D01"), {d01[0], d01[2]});
    // Doc.dat now lists only T1 and T3. In the new delivery they become D01001 and D01002 and
    // replace two same-named files. D01003 and D01004 no longer belong to the document, which
    // accounts for the "2 个" in the deletion line.
    recommit(QStringLiteral("A"));
    QTest::mouseClick(w.btnRun, Qt::LeftButton);
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("D01001.tif"), QStringLiteral("D01002.tif"),
                                          QStringLiteral("D02001.tif")}));
    const QStringList l = lines(w);
    const qsizetype d01Line = l.indexOf(QStringLiteral("D01 导出成功！"));
    ASSERT_GE(d01Line, 0);
    ASSERT_LT(d01Line + 1, l.size());
    EXPECT_EQ(l[d01Line + 1], QStringLiteral("D01 替换了输出文件夹中已有的同名文件 2 个"));
    EXPECT_TRUE(l.contains(QStringLiteral("档案：A 删除了上次导出中已不属于该档案的文件 2 个"))) << l.join(u'|').toStdString();
    const qsizetype d02Line = l.indexOf(QStringLiteral("D02 导出成功！"));
    ASSERT_GE(d02Line, 0);
    EXPECT_EQ(l[d02Line + 1], QStringLiteral("D02 替换了输出文件夹中已有的同名文件 1 个"));
}

// Texts typed into the page-digit box: those without a number give plain page
// numbers; a number too large for any page file name stops the run at its
// start with a box, before a batch is taken. Each text is kept at close and
// shown at the next start (an empty one as the default, 3).
TEST_F(ExportWindowRun, PageDigitTexts)
{
    // In the cases, every text without a usable number gives pages without padding, D011.tif.
    // "2.5" gives two digits, D0101.tif. "300" and "99999" are refused with a box before any batch
    // is taken.
    Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                   {QStringLiteral("A"), kStateScanned, QStringLiteral("2026-01-01 08:00:00")});
    addTextDocument(QStringLiteral("A"), QStringLiteral("D01"), 2);
    const QStringList plain{QStringLiteral("D011.tif"), QStringLiteral("D012.tif")};
    struct Case {
        QString typed;
        QStringList files;  // none: the run does not start
        QString box;
    } cases[] = {
        {QStringLiteral("0"), plain, {}},
        {QString(), plain, {}},
        {QStringLiteral("-1"), plain, {}},
        {QStringLiteral("abc"), plain, {}},
        {QStringLiteral("１２"), plain, {}},
        {QStringLiteral("2.5"), {QStringLiteral("D0101.tif"), QStringLiteral("D0102.tif")}, {}},
        {QStringLiteral("300"), {}, QStringLiteral("页码位数太大，按页保存的文件名将超过长度限制！")},
        {QStringLiteral("99999"), {}, QStringLiteral("RunOutPutBatch Err:溢出")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        recommit(QStringLiteral("A"));
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET Remark=NULL"), {});
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        {
            test::RealBoxes boxes;
            // Only the refused texts raise a box, so an Ok press is queued only for them.
            if (!c.box.isEmpty()) boxes.press(QMessageBox::Ok);
            frmMain w;
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
            test::retype(w.txtLiuShui, c.typed);
            QTest::mouseClick(w.btnRun, Qt::LeftButton);
            EXPECT_TRUE(boxes.done());
            if (c.box.isEmpty()) {
                EXPECT_TRUE(boxes.shown.isEmpty());
                EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
            } else {
                EXPECT_EQ(boxes.shown.size(), 1);
                if (!boxes.shown.isEmpty()) {
                    EXPECT_EQ(boxes.shown[0].text, c.box);
                }
                EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
                // No list line and no Remark show that the refusal came before any batch was taken
                // or marked.
                EXPECT_TRUE(lines(w).isEmpty());
                RecordSet rs;
                ASSERT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT Remark FROM T_BatchInfo"), {}));
                EXPECT_EQ(rs[0].text(QStringLiteral("Remark")), QString());
            }
            EXPECT_EQ(outputFiles(), c.files);
            w.close();
        }
        frmMain next;
        // An empty text is shown as 3 in the next window; any other text, even an unusable one,
        // comes back as typed.
        EXPECT_EQ(next.txtLiuShui->text(), c.typed.isEmpty() ? QStringLiteral("3") : c.typed);
    }
}

// Separators typed with characters that change a path, or too long for a file
// name: when the chosen rule uses them the run does not start, with a box,
// and no batch is failed or remarked; a separator the rule does not use, or
// dots inside a name, do no harm.
TEST_F(ExportWindowRun, SeparatorsThatCannotBeInAFileName)
{
    // One single-page document is enough, since only the output file name matters here.
    Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                   {QStringLiteral("A"), kStateScanned, QStringLiteral("2026-01-01 08:00:00")});
    addTextDocument(QStringLiteral("A"), QStringLiteral("D01"), 1);
    const QString refused = QStringLiteral("分割符中有不能用于文件名的字符（/、\\ 或控制字符），或分割符过长！");
    struct Case {
        int rule;
        QString sp1, sp2;
        QString file;  // empty: the run does not start
    } cases[] = {
        {3, QStringLiteral("/"), QStringLiteral("-"), {}},
        {3, QStringLiteral("\\"), QStringLiteral("-"), {}},
        {3, QStringLiteral("/../../"), QStringLiteral("-"), {}},
        {2, QStringLiteral("-"), QStringLiteral("../"), {}},
        {4, QStringLiteral("-"), QString(300, u'a'), {}},
        {0, QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("D01001.tif")},
        {3, QStringLiteral(".."), QStringLiteral("/"), QStringLiteral("A..D01001.tif")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.sp1 + u' ' + c.sp2).toStdString());
        recommit(QStringLiteral("A"));
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET Remark=NULL"), {});
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        test::RealBoxes boxes;
        if (c.file.isEmpty()) boxes.press(QMessageBox::Ok);
        frmMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The rule is chosen with the keyboard, Home then Down c.rule times; the assertion
        // confirms that the combo box landed on allNamingRules()[c.rule].
        w.cboRenameType->setFocus();
        QTest::keyClick(w.cboRenameType, Qt::Key_Home);
        for (int i = 0; i < c.rule; ++i) QTest::keyClick(w.cboRenameType, Qt::Key_Down);
        ASSERT_EQ(w.cboRenameType->currentText(), allNamingRules()[c.rule]);
        test::retype(w.txtSp1, c.sp1);
        test::retype(w.txtSp2, c.sp2);
        QTest::mouseClick(w.btnRun, Qt::LeftButton);
        EXPECT_TRUE(boxes.done());
        // A refused start leaves everything as it was: no list line, batch still scanned, Remark
        // empty, out/ empty.
        if (c.file.isEmpty()) {
            EXPECT_EQ(boxes.shown.size(), 1);
            if (!boxes.shown.isEmpty()) {
                EXPECT_EQ(boxes.shown[0].text, refused);
            }
            EXPECT_TRUE(lines(w).isEmpty());
            EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
            RecordSet rs;
            ASSERT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT Remark FROM T_BatchInfo"), {}));
            EXPECT_EQ(rs[0].text(QStringLiteral("Remark")), QString());
            EXPECT_TRUE(outputFiles().isEmpty());
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
            EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
            EXPECT_EQ(outputFiles(), QStringList{c.file});
        }
        w.close();
    }
}

}  // namespace
}  // namespace kavo::orvend
