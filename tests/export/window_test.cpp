// The export window: settings loaded and saved through data.ini, the option
// handlers and the enabling rules, driven through its controls.
#include "export/frm_main.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "platform/ini/ini_file.h"
#include "support/temp_program_folder.h"
#include "support/typing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace kavo::orvend {
namespace {

// Fixture for the export window tests. It derives from TempProgramFolder, so each test starts in
// its own program folder, and data.ini is looked up there. The tests read boxes->shown to see
// which message boxes appeared, and they set boxes->answers before any step that shows one.
class ExportWindow : public test::TempProgramFolder {
protected:
    // The base SetUp runs first so the program folder exists. The title set next is what the
    // window title and the load-error box titles are checked against.
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
    }
    QString ini() const { return path(QStringLiteral("data.ini")); }
    // Returns an empty optional when the key is absent. Tests use this to prove that a key was
    // never written back.
    std::optional<QString> stored(const char* section, const char* key) const
    {
        return ini::read(ini(), QLatin1String(section), QLatin1String(key));
    }
    // Writes only to the Commit section. ASSERT_TRUE inside a void helper returns from the helper,
    // not from the test, so the calling test goes on after a failed write.
    void store(const char* key, const QString& value)
    {
        ASSERT_TRUE(ini::write(ini(), QStringLiteral("Commit"), QLatin1String(key), value));
    }
    // Collects the combo's entries in display order, so they can be compared with allNamingRules()
    // or multiPageNamingRules() entry by entry.
    static QStringList rules(const frmMain& w)
    {
        QStringList list;
        for (int i = 0; i < w.cboRenameType->count(); ++i) list << w.cboRenameType->itemText(i);
        return list;
    }
    // Presses 5 px from the left edge at half height. For a wide radio button or check box this
    // lands on the indicator or caption rather than on empty space to the right of it.
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, widget->height() / 2)); }
};

// Starts with no data.ini at all. Building the window writes every default key, and the controls
// then show those defaults.
TEST_F(ExportWindow, FirstStartWritesDefaultsAndShowsThem)
{
    frmMain w;
    w.show();
    // Waits until the window is mapped, so the enabled and checked states below are read from a
    // shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Kavo成果导出"));

    // Each expected value is compared as exact text, so the differing capitalisation ("false"
    // against "False") is part of what is checked.
    struct Key {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"Setting", "PerName", ""},        {"Setting", "SavePath", ""},          {"Commit", "SaveFileType", "0"},
        {"Commit", "IsMutiPage", "false"}, {"Commit", "CompressionType", "0"},   {"Commit", "CompressionRatios", "0"},
        {"Commit", "ReNameFormat", ""},    {"Commit", "ReNameSp1", "-"},         {"Commit", "ReNameSp2", "-"},
        {"Commit", "LiuShuiHao", "3"},     {"Commit", "IsCreateDocFolder", "False"},
        {"Commit", "IsCreateBatchFolder", "False"},
    };
    for (const Key& k : keys) {
        const std::optional<QString> v = stored(k.section, k.key);
        // The key name is streamed into the failure message, so a failing row of the table names
        // itself.
        ASSERT_TRUE(v.has_value()) << k.key;
        EXPECT_EQ(*v, QString::fromUtf8(k.value)) << k.key;
    }
    EXPECT_TRUE(w.optSaveFileType[0]->isChecked());
    EXPECT_TRUE(w.optMutiPage[0]->isChecked());
    EXPECT_TRUE(w.optCompressionType[0]->isChecked());
    EXPECT_TRUE(w.optCompressionRatios[0]->isChecked());
    // The stored rule is empty, yet an entry is still selected, and ReNameFormatString holds that
    // entry's text.
    EXPECT_EQ(rules(w), allNamingRules());
    EXPECT_EQ(w.cboRenameType->currentText(), QStringLiteral("档案（件）名称"));
    EXPECT_EQ(w.ReNameFormatString, QStringLiteral("档案（件）名称"));
    EXPECT_EQ(w.txtSp1->text(), QStringLiteral("-"));
    EXPECT_EQ(w.txtSp2->text(), QStringLiteral("-"));
    EXPECT_EQ(w.txtLiuShui->text(), QStringLiteral("3"));
    EXPECT_FALSE(w.chkCreateBatchFolder->isChecked());
    EXPECT_FALSE(w.chkCreateDocFolder->isChecked());
    // Idle: start and exit enabled, stop disabled.
    EXPECT_TRUE(w.btnRun->isEnabled());
    EXPECT_TRUE(w.btnExit->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// Each case stores a multi-page setting with a rule, then checks the selected rule and what the
// close writes back.
TEST_F(ExportWindow, StoredSettingsSelectTheirControls)
{
    // Multi-page with a per-document rule keeps it; with a per-page rule falls back to entry 0.
    struct Case {
        QString rule;
        QString selected;
    } cases[] = {
        {QStringLiteral("档案名称 + 档案（件）名称"), QStringLiteral("档案名称 + 档案（件）名称")},
        {QStringLiteral("页码"), QStringLiteral("档案（件）名称")},
    };
    // The values are stored again on every pass because the previous window's close wrote its own
    // values back over them.
    for (const Case& c : cases) {
        // "TRUE" and "1" are both taken as true on loading, and both are written back as "True"
        // (checked after the close).
        store("IsMutiPage", QStringLiteral("TRUE"));
        store("ReNameFormat", c.rule);
        // CompressionType 1 leaves the naming frame Frame4 disabled when the window opens.
        store("CompressionType", QStringLiteral("1"));
        store("CompressionRatios", QStringLiteral("2"));
        store("IsCreateBatchFolder", QStringLiteral("1"));
        {
            // The inner scope ends this window before the stored values are checked and the next
            // case builds a new one.
            frmMain w;
            EXPECT_TRUE(w.IsMutiPage);
            EXPECT_TRUE(w.optMutiPage[1]->isChecked());
            EXPECT_FALSE(w.optMutiPage[0]->isChecked());
            EXPECT_EQ(rules(w), multiPageNamingRules());
            EXPECT_EQ(w.cboRenameType->currentText(), c.selected);
            EXPECT_TRUE(w.optCompressionRatios[2]->isChecked());
            EXPECT_TRUE(w.optCompressionType[1]->isChecked());
            EXPECT_FALSE(w.Frame4->isEnabled());
            EXPECT_TRUE(w.IsCreateBatchFolder);
            EXPECT_TRUE(w.chkCreateBatchFolder->isChecked());
            w.close();
        }
        // For the per-page rule this is the fallback entry, so the fallback is what gets saved.
        EXPECT_EQ(stored("Commit", "ReNameFormat"), c.selected);
        EXPECT_EQ(stored("Commit", "IsMutiPage"), QStringLiteral("True"));
        EXPECT_EQ(stored("Commit", "IsCreateBatchFolder"), QStringLiteral("True"));
    }
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// A format number with no matching option is still taken into SaveFileType. No option is checked,
// and the number goes back to data.ini unchanged.
TEST_F(ExportWindow, UnknownFormatSelectsNoOption)
{
    store("SaveFileType", QStringLiteral("7"));
    frmMain w;
    EXPECT_EQ(w.SaveFileType, 7);
    for (QRadioButton* o : w.optSaveFileType) EXPECT_FALSE(o->isChecked());
    w.close();
    EXPECT_EQ(stored("Commit", "SaveFileType"), QStringLiteral("7"));
}

// "yes" is not accepted for IsMutiPage. The load stops there with one message box.
TEST_F(ExportWindow, RefusedValueEndsLoadingAtThatKey)
{
    store("IsMutiPage", QStringLiteral("yes"));
    // The answer is queued before construction because the box is shown from inside the
    // constructor.
    boxes->answers = {MsgAnswer::Ok};
    frmMain w;
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("初始化导出档案参数出错! Error-类型不匹配"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("Kavo成果导出"));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::None);
    // Keys after the failing one were not read, so not written back either.
    EXPECT_FALSE(stored("Commit", "CompressionType").has_value());
    EXPECT_FALSE(stored("Commit", "LiuShuiHao").has_value());
    // The refused text stays in the file because the load ended before writing this key back.
    EXPECT_EQ(stored("Commit", "IsMutiPage"), QStringLiteral("yes"));
    // SaveFileType was absent and lies before the failing key, so its default option is still
    // selected.
    EXPECT_TRUE(w.optSaveFileType[0]->isChecked());
    // The next close saves the fields as they stand.
    w.close();
    // On close the fields are saved with their defaults: IsMutiPage becomes "False" and LiuShuiHao
    // becomes "3".
    EXPECT_EQ(stored("Commit", "IsMutiPage"), QStringLiteral("False"));
    EXPECT_EQ(stored("Commit", "LiuShuiHao"), QStringLiteral("3"));
}

// A stored value that the conversion refuses ends the load early: the window
// still shows what the run will use (separators, options) and saves that.
TEST_F(ExportWindow, AfterALoadErrorTheWindowShowsWhatTheRunUses)
{
    // The refused key is SaveFileType itself, so the fields read after it keep their defaults.
    store("SaveFileType", QStringLiteral("abc"));
    boxes->answers = {MsgAnswer::Ok};
    frmMain w;
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(w.txtSp1->text(), w.ReNameSp1);
    EXPECT_EQ(w.txtSp2->text(), w.ReNameSp2);
    EXPECT_EQ(w.ReNameSp1, QStringLiteral("-"));
    // Indexing by the fields checks that each shown option is the one the field names.
    EXPECT_TRUE(w.optSaveFileType[w.SaveFileType]->isChecked());
    EXPECT_TRUE(w.optMutiPage[w.IsMutiPage ? 1 : 0]->isChecked());
    EXPECT_TRUE(w.optCompressionType[w.CompressionType]->isChecked());
    EXPECT_TRUE(w.optCompressionRatios[w.CompressionRatios]->isChecked());
    w.close();
    EXPECT_EQ(stored("Commit", "ReNameSp1"), QStringLiteral("-"));
    EXPECT_EQ(stored("Commit", "ReNameSp2"), QStringLiteral("-"));
    // The refused "abc" is replaced on close by the field's default, 0.
    EXPECT_EQ(stored("Commit", "SaveFileType"), QStringLiteral("0"));
}

TEST_F(ExportWindow, OptionHandlersAndEnablingRules)
{
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // Choosing multi-page swaps in the multi-page rule list and leaves no entry selected (index
    // -1).
    click(w.optMutiPage[1]);
    EXPECT_TRUE(w.IsMutiPage);
    EXPECT_EQ(rules(w), multiPageNamingRules());
    EXPECT_EQ(w.cboRenameType->currentIndex(), -1);

    // Clicking a format option refills the full rule list. IsMutiPage stays true and there is
    // again no selection.
    click(w.optSaveFileType[2]);
    EXPECT_EQ(w.SaveFileType, 2);
    EXPECT_TRUE(w.IsMutiPage);
    EXPECT_EQ(rules(w), allNamingRules());
    EXPECT_EQ(w.cboRenameType->currentIndex(), -1);
    // The stored rule is the one last chosen; the list holds none now.
    EXPECT_EQ(w.ReNameFormatString, QStringLiteral("档案（件）名称"));

    // With no selection, the Down key picks an entry, and the change handler copies its text into
    // ReNameFormatString.
    w.cboRenameType->setFocus();
    QTest::keyClick(w.cboRenameType, Qt::Key_Down);
    EXPECT_EQ(w.ReNameFormatString, w.cboRenameType->currentText());
    EXPECT_FALSE(w.ReNameFormatString.isEmpty());

    // setText fires the handler just as typing does. keyClicks appends at the end of the default
    // "-", so txtSp2 becomes "-" + "+" = "-+".
    w.txtSp1->setText(QStringLiteral("_"));
    QTest::keyClicks(w.txtSp2, QStringLiteral("+"));
    EXPECT_EQ(w.ReNameSp1, QStringLiteral("_"));
    EXPECT_EQ(w.ReNameSp2, QStringLiteral("-+"));

    click(w.optCompressionRatios[1]);
    EXPECT_EQ(w.CompressionRatios, 1);

    // Option 1 greys the naming frame and option 0 enables it again. Option 1 is then chosen once
    // more, so the run below starts with the frame disabled.
    click(w.optCompressionType[1]);
    EXPECT_EQ(w.CompressionType, 1);
    EXPECT_FALSE(w.Frame4->isEnabled());
    click(w.optCompressionType[0]);
    EXPECT_TRUE(w.Frame4->isEnabled());
    click(w.optCompressionType[1]);

    // Two clicks toggle the box on and off again, and the field follows each one.
    click(w.chkCreateDocFolder);
    EXPECT_TRUE(w.IsCreateDocFolder);
    click(w.chkCreateDocFolder);
    EXPECT_FALSE(w.IsCreateDocFolder);

    // A run without an output folder does not start; the frames are enabled
    // again afterwards, the naming frame too.
    boxes->answers = {MsgAnswer::Ok};
    // SavePath is still empty here, so the run is refused with one box.
    click(w.btnRun);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("成果输出文件夹不能为空！"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("提醒"));
    EXPECT_TRUE(w.optCompressionType[1]->isChecked());
    EXPECT_TRUE(w.Frame4->isEnabled());
    EXPECT_TRUE(w.btnRun->isEnabled());
    EXPECT_FALSE(w.btnStop->isEnabled());
}

// The options follow the selection however it is made: by the arrow keys and
// the space bar, or by an assistive tool that toggles a control; the run and
// the saved settings agree with what the window shows.
TEST_F(ExportWindow, OptionsFollowASelectionMadeByKeyboardOrAssistiveTool)
{
    frmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    // The Right arrow moves the check within a radio group. Focus moves with it, so the second key
    // press goes to option 1, and two presses from 0 reach 2.
    w.optSaveFileType[0]->setFocus();
    QTest::keyClick(w.optSaveFileType[0], Qt::Key_Right);
    QTest::keyClick(w.optSaveFileType[1], Qt::Key_Right);
    ASSERT_TRUE(w.optSaveFileType[2]->isChecked());
    EXPECT_EQ(w.SaveFileType, 2);

    w.optMutiPage[0]->setFocus();
    QTest::keyClick(w.optMutiPage[0], Qt::Key_Right);
    ASSERT_TRUE(w.optMutiPage[1]->isChecked());
    EXPECT_TRUE(w.IsMutiPage);
    EXPECT_EQ(rules(w), multiPageNamingRules());

    // Space toggles a focused check box, and the field follows the toggle.
    w.chkCreateBatchFolder->setFocus();
    QTest::keyClick(w.chkCreateBatchFolder, Qt::Key_Space);
    ASSERT_TRUE(w.chkCreateBatchFolder->isChecked());
    EXPECT_TRUE(w.IsCreateBatchFolder);

    // Toggled without a click, as an assistive tool does.
    w.optCompressionType[1]->toggle();
    EXPECT_EQ(w.CompressionType, 1);
    EXPECT_FALSE(w.Frame4->isEnabled());
    w.optCompressionRatios[2]->toggle();
    EXPECT_EQ(w.CompressionRatios, 2);
    w.chkCreateDocFolder->toggle();
    EXPECT_TRUE(w.IsCreateDocFolder);
    w.optSaveFileType[1]->toggle();
    EXPECT_EQ(w.SaveFileType, 1);
    EXPECT_EQ(rules(w), allNamingRules());  // a format option offers every rule again
    // A change made in code, without the user activating the combo, still updates
    // ReNameFormatString.
    w.cboRenameType->setCurrentIndex(3);
    EXPECT_EQ(w.ReNameFormatString, allNamingRules()[3]);

    // Closing saves every field. Each value below comes from a keyboard press or a toggle, not
    // from a click.
    w.close();
    EXPECT_EQ(stored("Commit", "SaveFileType"), QStringLiteral("1"));
    EXPECT_EQ(stored("Commit", "IsMutiPage"), QStringLiteral("True"));
    EXPECT_EQ(stored("Commit", "CompressionType"), QStringLiteral("1"));
    EXPECT_EQ(stored("Commit", "CompressionRatios"), QStringLiteral("2"));
    EXPECT_EQ(stored("Commit", "ReNameFormat"), allNamingRules()[3]);
    EXPECT_EQ(stored("Commit", "IsCreateBatchFolder"), QStringLiteral("True"));
    EXPECT_EQ(stored("Commit", "IsCreateDocFolder"), QStringLiteral("True"));
}

// The ratio options lie in a frame inside the compression frame: they are a
// group of their own, reached by Tab, and the arrow keys of the compression
// options stay among those two.
TEST_F(ExportWindow, NestedOptionGroupsAreSeparateForTheKeyboard)
{
    frmMain w;
    w.show();
    // Focus given by setFocus only takes effect in the active window, so the window is made active
    // first.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    w.optCompressionType[0]->setFocus();
    // Two Right presses from option 0: the first checks option 1, and the second finds no further
    // compression option, so focus stays on option 1 and the ratio options are not reached.
    QTest::keyClick(w.optCompressionType[0], Qt::Key_Right);
    QTest::keyClick(w.optCompressionType[1], Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), w.optCompressionType[1]);
    EXPECT_EQ(w.CompressionType, 1);
    EXPECT_TRUE(w.optCompressionRatios[0]->isChecked());
    EXPECT_EQ(w.CompressionRatios, 0);

    // Tab leaves the compression group and lands on the ratio group's checked option, option 0.
    QTest::keyClick(w.optCompressionType[1], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.optCompressionRatios[0]);
    // The arrow now changes only the ratio; the compression choice stays at 1.
    QTest::keyClick(w.optCompressionRatios[0], Qt::Key_Right);
    EXPECT_EQ(w.CompressionRatios, 1);
    EXPECT_TRUE(w.optCompressionType[1]->isChecked());
    EXPECT_EQ(w.CompressionType, 1);
}

TEST_F(ExportWindow, FolderDialogAndDigitsAreSaved)
{
    frmMain w;
    QString answer = QStringLiteral("/data/out");
    QString askedTitle;
    // The folder dialog is replaced by a lambda. answer is captured by reference, so changing it
    // changes the next reply.
    w.browseForFolder = [&](QWidget*, const QString& title) {
        askedTitle = title;
        return answer;
    };
    w.cmdSelectPath->click();
    EXPECT_EQ(askedTitle, QStringLiteral("成果输出文件夹"));
    // A trailing slash is added to the chosen folder: "/data/out" becomes "/data/out/".
    EXPECT_EQ(w.SavePath, QStringLiteral("/data/out/"));
    EXPECT_EQ(w.txtSavePath->text(), QStringLiteral("/data/out/"));
    // An empty reply counts as a cancel, and SavePath keeps its previous value.
    answer.clear();  // cancelled
    w.cmdSelectPath->click();
    EXPECT_EQ(w.SavePath, QStringLiteral("/data/out/"));
    EXPECT_EQ(w.txtSavePath->text(), QStringLiteral("/data/out/"));

    w.txtSavePath->setText(QStringLiteral("/typed"));  // read by nothing
    // Non-digit text in the serial-number box is saved as typed.
    w.txtLiuShui->setText(QStringLiteral("four"));
    w.close();
    EXPECT_EQ(stored("Setting", "SavePath"), QStringLiteral("/data/out/"));
    EXPECT_EQ(stored("Commit", "LiuShuiHao"), QStringLiteral("four"));
}

// A data.ini written in GBK by another program: the values the operator
// leaves alone go back byte for byte, each undecodable one is logged once, and
// a value the operator changes is stored as UTF-8.
TEST_F(ExportWindow, ValuesInAnotherEncodingAreKeptByteForByte)
{
    const QByteArray savePath = "/data/\xB3\xC9\xB9\xFB/\xCA\xE4\xB3\xF6/";  // "/data/成果/输出/" in GBK
    const QByteArray separator = "\xA1\xAA";                                  // "—" in GBK
    {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The raw bytes are written without any text conversion. Only three keys are present, so
        // the rest load with their defaults.
        f.write("[Setting]\nPerName=\nSavePath=" + savePath + "\n[Commit]\nReNameSp1=" + separator + "\n");
    }
    // Returns the raw bytes after "key=" on the first line that starts with it, in any section. It
    // returns a marker text when the file or the key is missing.
    auto storedBytes = [this](const QByteArray& key) {
        QFile f(ini());
        if (!f.open(QIODevice::ReadOnly)) return QByteArray("<no file>");
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
        return QByteArray("<no key>");
    };
    // Counts how often a text occurs in the daily log file.
    auto logLines = [](const QString& what) { return readText(dailyLogPath()).count(what); };
    const QString notUtf8 = QStringLiteral("ReadINI Err:设置值不是UTF-8文本 ");

    {
        // The values are left untouched and the window is closed with the exit button, so they
        // should be written back exactly as read.
        frmMain w;
        w.show();
        QTest::mouseClick(w.btnExit, Qt::LeftButton);
    }
    EXPECT_EQ(storedBytes("SavePath"), savePath);
    EXPECT_EQ(storedBytes("ReNameSp1"), separator);
    // Each undecodable value is logged exactly once, even though it is both read and written back.
    EXPECT_EQ(logLines(notUtf8 + QStringLiteral("[Setting] SavePath")), 1);
    EXPECT_EQ(logLines(notUtf8 + QStringLiteral("[Commit] ReNameSp1")), 1);

    // The operator chooses another folder: that value is the operator's now.
    {
        frmMain w;
        // The new folder comes back as "/data/新", and a slash is added before saving.
        w.browseForFolder = [](QWidget*, const QString&) { return QStringLiteral("/data/新"); };
        w.show();
        QTest::mouseClick(w.cmdSelectPath, Qt::LeftButton);
        QTest::mouseClick(w.btnExit, Qt::LeftButton);
    }
    EXPECT_EQ(storedBytes("SavePath"), QStringLiteral("/data/新/").toUtf8());
    // The untouched separator keeps its original bytes even though SavePath changed in the same
    // save.
    EXPECT_EQ(storedBytes("ReNameSp1"), separator);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(ExportWindow, ControlsCarryTheirNamesAndCaptions)
{
    frmMain w;
    struct Named {
        const char* name;
        const char* caption;
    } names[] = {
        {"Frame6", "成果输出文件夹"}, {"Frame1", "保存格式"},   {"Frame2", "存储形式"},
        {"Frame3", "压缩比率"},       {"Frame31", "彩色图片压缩比率"}, {"Frame4", "档案命名"},
        {"Frame41", "分割符"},        {"Frame5", "文件夹结构"}, {"Frame7", "临时处理的Imaging控件"},
    };
    for (const Named& n : names) {
        // The group boxes are found by object name, and each one's title is checked against its
        // caption.
        auto* box = w.findChild<QGroupBox*>(QLatin1String(n.name));
        ASSERT_NE(box, nullptr) << n.name;
        EXPECT_EQ(box->title(), QString::fromUtf8(n.caption));
    }
    struct Button {
        const char* name;
        const char* caption;
    } buttons[] = {
        {"cmdSelectPath", "选择目录"},
        {"optSaveFileType_0", "TIF"},
        {"optSaveFileType_1", "JPG"},
        {"optSaveFileType_2", "PDF"},
        {"optMutiPage_0", "每页保存为一个文件"},
        {"optMutiPage_1", "保存为一个多页文件"},
        {"optCompressionType_0", "压缩(系统默认)"},
        {"optCompressionType_1", "不压缩( 彩色TIF压缩格式为LZW )"},
        {"optCompressionRatios_0", "一般"},
        {"optCompressionRatios_1", "中"},
        {"optCompressionRatios_2", "高"},
        {"chkCreateBatchFolder", "\\第一层（档案名称）"},
        {"chkCreateDocFolder", "......\\第二层（档案（件）名）"},
        {"btnRun", "启动"},
        {"btnStop", "停止"},
        {"btnExit", "退出"},
    };
    for (const Button& b : buttons) {
        // QAbstractButton covers the push buttons, radio buttons and check boxes alike. The radio
        // options are named with an "_index" suffix.
        auto* button = w.findChild<QAbstractButton*>(QLatin1String(b.name));
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
    }
    // For these widgets only their presence under the given object name is checked.
    for (const char* name : {"txtSavePath", "txtSp1", "txtSp2", "txtLiuShui", "cboRenameType", "listProcessLog",
                             "lblBatch", "lblDoc", "lblPage", "Label1"})
        EXPECT_NE(w.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

// Separators typed by the operator come back at the next start as typed,
// blanks at their ends included.
TEST_F(ExportWindow, TypedSeparatorsComeBackAtTheNextStart)
{
    // Besides blanks at the ends, these texts hold characters an ini file can treat specially: ";"
    // and "#" start comments, "=" separates key and value, brackets mark sections, and quotes may
    // be stripped.
    const QString texts[] = {QStringLiteral(" "), QStringLiteral("; "), QStringLiteral("="), QStringLiteral("#"),
                             QStringLiteral("[x]"), QStringLiteral(" _ "), QStringLiteral("\"q\""), QStringLiteral("..")};
    for (const QString& typed : texts) {
        SCOPED_TRACE(typed.toStdString());
        {
            frmMain w;
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
            test::retype(w.txtSp1, typed);
            test::retype(w.txtSp2, typed);
            // Leaving through the exit button saves the separators before the next window loads
            // them.
            QTest::mouseClick(w.btnExit, Qt::LeftButton);
        }
        frmMain next;
        EXPECT_EQ(next.txtSp1->text(), typed);
        EXPECT_EQ(next.ReNameSp1, typed);
        EXPECT_EQ(next.txtSp2->text(), typed);
        EXPECT_EQ(next.ReNameSp2, typed);
    }
}
}  // namespace
}  // namespace kavo::orvend
