// What the export window tells the operator when it cannot do what was
// asked: 启动 without a naming rule is refused with a box before anything
// is written, and a document that fails says why in the progress list, a
// full disk included.
#include "export/frm_main.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_save.h"
#include "platform/ini/ini_file.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"
#include "support/temp_program_folder.h"

#include "../../bench/sample_pages.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QTest>

namespace kavo::orvend {
namespace {

class ExportWindowCauses : public test::TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        ASSERT_TRUE(CheckConnection());
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        ini::write(path(QStringLiteral("data.ini")), QStringLiteral("Setting"), QStringLiteral("SavePath"), out + u'/');
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                       {QStringLiteral("A"), kStateScanned, QStringLiteral("2026-01-01 08:00:00")});
    }
    void TearDown() override
    {
        CloseConnection();
        TempProgramFolder::TearDown();
    }
    // A document of typed pages as the scanner stores them (1-bit, G4).
    void addDocument(const QString& doc, int pages)
    {
        const QString folder = path(QStringLiteral("Batchs/A/")) + doc;
        QDir().mkpath(folder);
        QStringList names;
        for (int p = 1; p <= pages; ++p) {
            imaging::Image img(bench::textPage(unsigned(p)));
            img.setResolution(bench::kPageDpi, bench::kPageDpi);
            imaging::SaveSettings s;
            s.fileName = folder + QStringLiteral("/P%1.tif").arg(p);
            s.format = imaging::SaveCode::FormatTiffBitonal;
            s.tiffCompression = imaging::SaveCode::TiffG4;
            ASSERT_EQ(imaging::saveImageFile(img, s), 0);
            names << QStringLiteral("P%1").arg(p);
        }
        ASSERT_TRUE(writeText(folder + QStringLiteral("/Doc.dat"), names.join(u'$') + u'$'));
    }
    QString column(const char* name)
    {
        RecordSet rs;
        EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT * FROM T_BatchInfo WHERE BatchID='A'"), {}));
        return rs.isEmpty() ? QString() : rs[0].text(QLatin1String(name));
    }
    void recommit()
    {
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?, Remark=NULL"), {kStateScanned});
    }
    static QStringList lines(const frmMain& w)
    {
        QStringList l;
        for (int i = 0; i < w.listProcessLog->count(); ++i) l << w.listProcessLog->item(i)->text();
        return l;
    }
    // Every file and folder under the output folder, hidden ones too.
    QStringList outputTree() const
    {
        QStringList all;
        QDirIterator it(out, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next().mid(out.size() + 1);
        all.sort();
        return all;
    }
    static QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2)); }
    // The rule list's entry `index`, chosen with the keyboard.
    static void chooseRule(frmMain& w, int index)
    {
        w.cboRenameType->setFocus();
        QTest::keyClick(w.cboRenameType, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(w.cboRenameType, Qt::Key_Down);
    }

    QString out;
};

const QString kAskForRule = QStringLiteral("没有选择档案命名规则，请先在“档案命名”中选择一种命名规则，再启动！");

// A click on any format or storage option empties the rule choice (the list
// is filled again, none chosen): 启动 is refused with a box that asks for a
// rule; nothing is written, the batch keeps its state and remark. Once a
// rule is chosen the same 启动 delivers the batch.
TEST_F(ExportWindowCauses, StartWithoutANamingRuleIsRefused)
{
    addDocument(QStringLiteral("D01"), 1);
    addDocument(QStringLiteral("D02"), 1);
    // TIF, JPG, PDF; one file per page, one multi-page file.
    for (const char* name :
         {"optSaveFileType_0", "optSaveFileType_1", "optSaveFileType_2", "optMutiPage_0", "optMutiPage_1"}) {
        SCOPED_TRACE(name);
        recommit();
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        frmMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        auto* option = w.findChild<QRadioButton*>(QLatin1String(name));
        ASSERT_NE(option, nullptr);
        click(option);
        ASSERT_EQ(w.cboRenameType->currentIndex(), -1);
        const QByteArray settings = bytesOf(path(QStringLiteral("data.ini")));
        {
            test::RealBoxes boxes;
            boxes.press(QMessageBox::Ok);
            QTest::mouseClick(w.btnRun, Qt::LeftButton);
            EXPECT_TRUE(boxes.done());
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, kAskForRule);
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("提醒"));
        }
        EXPECT_TRUE(outputTree().isEmpty()) << outputTree().join(u'|').toStdString();
        EXPECT_EQ(column("BatchState"), kStateScanned);
        EXPECT_EQ(column("Remark"), QString());
        EXPECT_TRUE(lines(w).isEmpty());
        EXPECT_EQ(bytesOf(path(QStringLiteral("data.ini"))), settings);
        // The window is ready for the rule.
        EXPECT_TRUE(w.Frame4->isEnabled());
        EXPECT_TRUE(w.btnRun->isEnabled());
        EXPECT_FALSE(w.isRunning());

        chooseRule(w, 0);
        ASSERT_EQ(w.cboRenameType->currentText(), allNamingRules()[0]);
        QTest::mouseClick(w.btnRun, Qt::LeftButton);
        EXPECT_EQ(column("BatchState"), kStateExported);
        for (const QString& f : outputTree()) EXPECT_TRUE(f.startsWith(QStringLiteral("D0"))) << f.toStdString();
        w.close();
    }
}

// A document that fails says why on the line after its failure line.
TEST_F(ExportWindowCauses, AFailedDocumentTellsItsCauseInTheList)
{
    addDocument(QStringLiteral("D01"), 2);
    addDocument(QStringLiteral("D02"), 2);
    const struct {
        const char* name;
        int rule;
        std::function<void()> spoil;
        QStringList expected;  // the failure line and the cause line
    } cases[] = {
        {"two documents named alike", 1, [] {},
         {QStringLiteral("D02 导出失败！"),
          QStringLiteral("D02 原因：输出文件【001.tif】已被本次导出的其他档案（件）使用")}},
        {"a page file that is no image", 0,
         [this] { ASSERT_TRUE(writeText(path(QStringLiteral("Batchs/A/D01/P2.tif")), QStringLiteral("不是图像"))); },
         {QStringLiteral("D01 导出失败！"), QStringLiteral("D01 原因：第2页：不能打开图像文件【P2.tif】：不是图像文件")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recommit();
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        c.spoil();
        frmMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        chooseRule(w, c.rule);
        QTest::mouseClick(w.btnRun, Qt::LeftButton);
        const QStringList l = lines(w);
        const qsizetype at = l.indexOf(c.expected[0]);
        ASSERT_GE(at, 0) << l.join(u'|').toStdString();
        ASSERT_LT(at + 1, l.size());
        EXPECT_EQ(l[at + 1].toStdString(), c.expected[1].toStdString());
        EXPECT_EQ(column("BatchState"), kStateScanned);
        w.close();
    }
}

// The output folder on a disk that fills up at each moment of the delivery
// in turn: a delivery cut short names the full disk in the list, and once
// there is room the same 启动 delivers the batch.
TEST_F(ExportWindowCauses, AFullDiskIsNamedInTheList)
{
    addDocument(QStringLiteral("D01"), 2);
    addDocument(QStringLiteral("D02"), 2);
    test::SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, out, 2 * 1024 * 1024);
    const QString full = QStringLiteral("磁盘已满（No space left on device）");
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    int failures = 0;
    bool delivered = false;
    for (qint64 room = 0; !delivered && room < 1024 * 1024; room += 16 * 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        for (const QString& f : QDir(out).entryList(QDir::Files | QDir::Hidden)) QFile::remove(out + u'/' + f);
        recommit();
        ASSERT_TRUE(disk.leaveFree(room));
        QTest::mouseClick(w.btnRun, Qt::LeftButton);
        delivered = column("BatchState") == kStateExported;
        if (delivered) continue;
        ++failures;
        const QStringList l = lines(w);
        const qsizetype failed = l.indexOf(QRegularExpression(QStringLiteral("^D0[12] 导出失败！$")));
        ASSERT_GE(failed, 0) << l.join(u'|').toStdString();
        ASSERT_LT(failed + 1, l.size());
        EXPECT_TRUE(l[failed + 1].contains(full)) << l.join(u'|').toStdString();
    }
    EXPECT_TRUE(delivered);
    EXPECT_GT(failures, 2);
    w.close();
}

}  // namespace
}  // namespace kavo::orvend
