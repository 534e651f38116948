// The operator types the database's name into an import's file dialog: the
// import refuses the file without opening it, so the program keeps its locks
// on the database and its next write goes through.
#include "catalogue/frm_zhulu.h"
#include "scan_main_fixture.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"

#include "foundation/widgets/file_dialogs.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo::test {
namespace {

class DatabaseFileChosen : public ScanMainTest {
protected:
    void SetUp() override
    {
        ScanMainTest::SetUp();
        ASSERT_TRUE(settingsHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
        setFileChooser(nullptr);
        resetDialogFolder();
    }
    // The next file dialog: in the program folder, the database's name typed
    // into its file name box and Enter pressed.
    void typeDatabaseName(ModalAnswers& dialogs)
    {
        dialogs.then([this](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->setDirectory(dir.path());
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            QTest::keyClicks(name, QStringLiteral("Kavo.dll"));
            QTest::keyClick(name, Qt::Key_Return);
        });
    }
    QTemporaryDir settingsHome;
};

TEST_F(DatabaseFileChosen, ImportsRefuseTheDatabaseFileAndTheProgramKeepsItsLocks)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    const QString database = QFileInfo(databasePath()).absoluteFilePath();
    const struct {
        const char* name;
        std::function<void()> import;
        QStringList boxes;  // each answered with OK
    } cases[] = {
        {"the workspace's 导入目录页",
         [this] {
             auto w = open(1);
             QWidget* b = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
             ASSERT_TRUE(b && b->isEnabled());
             QTest::mouseClick(b, Qt::LeftButton);
         },
         {QStringLiteral("导入页失败！文件=") + database +
          QStringLiteral("\n原因：不能打开图像文件【Kavo.dll】：这是程序正在使用的数据库文件\n目录原有的页未改变。")}},
        {"the catalogue's Excel导入",
         [this] {
             frmZhuLu window;
             window.mBatchID = batch;
             window.LoadForm();
             window.show();
             QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnExcelInput")), Qt::LeftButton);
         },
         {QStringLiteral("不能打开Excel文件：这是程序正在使用的数据库文件！")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AddBatchRemark(batch, QStringLiteral("before")));
        ASSERT_TRUE(Conn().locksHeld());
        RealBoxes shownBoxes;
        for (int i = 0; i < c.boxes.size(); ++i) shownBoxes.press(QMessageBox::Ok);
        ModalAnswers dialogs;
        typeDatabaseName(dialogs);
        c.import();
        QStringList texts;
        for (const BoxSeen& b : shownBoxes.shown) texts << b.text;
        EXPECT_EQ(texts, c.boxes);

        EXPECT_TRUE(Conn().locksHeld());
        EXPECT_TRUE(AddBatchRemark(batch, QStringLiteral("after")));
        EXPECT_EQ(batchValue(batch, QStringLiteral("Remark")).toString(), QStringLiteral("after"));
        EXPECT_TRUE(shownBoxes.done());
    }
}

}  // namespace
}  // namespace kavo::test
