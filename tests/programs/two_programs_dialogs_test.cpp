// Both programs on one program folder, in two processes: this process holds
// the database open as the program does and opens and closes every file and
// folder dialog of that program on the program folder; the other program
// writes and ends (its connection closes and checkpoints). Every write of
// both must reach the file, whatever the dialogs listed.
#include "catalogue/frm_zhulu.h"
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "foundation/database/database.h"
#include "foundation/widgets/file_dialogs.h"
#include "support/fake_scanner.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"
#include "support/temp_program_folder.h"
#include "workflow/frm_scan_main.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <sqlite3.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo::test {
namespace {

// Records, for every file dialog that comes up, the folders its model has
// listed completely. The model is found when the dialog is polished, before
// its first listing can be delivered.
class DialogListings : public QObject {
public:
    DialogListings() { qApp->installEventFilter(this); }
    ~DialogListings() override { qApp->removeEventFilter(this); }
    bool listed(QFileDialog* d, const QString& folder) const { return loaded.value(d).contains(folder); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (event->type() == QEvent::Polish && dialog && !watching.contains(dialog)) {
            watching << dialog;
            // The next dialog may be made at the same address.
            connect(dialog, &QObject::destroyed, this, [this, dialog] {
                watching.removeAll(dialog);
                loaded.remove(dialog);
            });
            for (auto* model : dialog->findChildren<QFileSystemModel*>())
                connect(model, &QFileSystemModel::directoryLoaded, this,
                        [this, dialog](const QString& path) { loaded[dialog] << QDir::cleanPath(path); });
        }
        return false;
    }

private:
    QList<QObject*> watching;
    QHash<QObject*, QStringList> loaded;
};

class TwoProgramsDialogs : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        CloseConnection();
        // The dialogs keep their state in the user's settings: here in the test's own folder.
        ASSERT_TRUE(settingsHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
        setFileChooser(nullptr);
        resetDialogFolder();
        folder = QDir::cleanPath(dir.path());
        // Started from its folder, as the program usually is.
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(folder);
    }
    void TearDown() override
    {
        CloseConnection();
        QDir::setCurrent(previousCurrent);
        app().title = kKavoTitle;
        TempProgramFolder::TearDown();
    }

    // Shows the file dialog that is up on the program folder, waits until its
    // model has listed it, and closes it with Cancel.
    void listProgramFolderAndCancel(QWidget* w)
    {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr) << w->metaObject()->className();
        titles << d->windowTitle();
        if (!listings.listed(d, folder)) d->setDirectory(folder);
        EXPECT_TRUE(QTest::qWaitFor([&] { return listings.listed(d, folder); }, 30000)) << d->windowTitle().toStdString();
        d->reject();
    }
    void expectDialogs(ModalAnswers& dialogs, int count)
    {
        for (int i = 0; i < count; ++i) dialogs.then([this](QWidget* w) { listProgramFolderAndCancel(w); });
    }

    // Runs the other program's helper; its standard output.
    QString peer(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KAVO_DATABASE_PEER), QStringList{folder} + args);
        EXPECT_TRUE(p.waitForFinished(60000)) << args.join(u' ').toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The rows and the integrity check as a fresh plain SQLite connection of
    // this process reads them.
    QString plainReadHere() const
    {
        sqlite3* db = nullptr;
        QString out;
        if (sqlite3_open_v2(QFile::encodeName(folder + QStringLiteral("/Kavo.dll")).constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) == SQLITE_OK) {
            for (const char* sql : {"SELECT BatchID||'|'||ifnull(BatchState,'')||'|'||ifnull(Remark,'') FROM T_BatchInfo "
                                    "ORDER BY BatchID",
                                    "SELECT 'integrity:'||integrity_check FROM pragma_integrity_check"}) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) break;
                while (sqlite3_step(st) == SQLITE_ROW)
                    out += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + u'\n';
                sqlite3_finalize(st);
            }
        }
        sqlite3_close(db);
        return out;
    }

    // The whole round for one side: this process writes, opens its
    // program's dialogs (openDialogs), the other program writes and ends,
    // this process writes again; then everybody reads every write.
    void round(const QString& closer, const std::function<void()>& openDialogs, const QString& expected)
    {
        ASSERT_TRUE(CheckConnection());
        ASSERT_TRUE(AddBatchInfo(QStringLiteral("A-1")));
        ASSERT_TRUE(AddBatchRemark(QStringLiteral("A-1"), QStringLiteral("before")));

        openDialogs();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(Conn().locksHeld());

        peer({closer, QStringLiteral("write"), closer == QLatin1String("kavo") ? QStringLiteral("B-1") : QStringLiteral("A-1")});

        ASSERT_TRUE(AddBatchInfo(QStringLiteral("A-2")));
        ASSERT_TRUE(AddBatchRemark(QStringLiteral("A-1"), QStringLiteral("after")));
        ASSERT_TRUE(UpdateBatchInfo(QStringLiteral("A-2"), kStateScanned));

        // The other program, started again, and a plain SQLite reader in a
        // third process, while this one still holds its connection.
        EXPECT_EQ(peer({closer, QStringLiteral("list")}), expected);
        EXPECT_EQ(peer({QStringLiteral("plain")}), expected + QStringLiteral("integrity:ok\n"));
        // And once this process has let go of the file: its close, the
        // last, has put every write into the file and emptied the log.
        CloseConnection();
        EXPECT_EQ(QFileInfo(folder + QStringLiteral("/Kavo.dll-wal")).size(), 0);
        EXPECT_EQ(plainReadHere(), expected + QStringLiteral("integrity:ok\n"));
    }

    QTemporaryDir settingsHome;
    QString folder, previousCurrent;
    DialogListings listings;
    QStringList titles;
};

TEST_F(TwoProgramsDialogs, MainProgramsDialogsOnItsFolderLoseNoWriteWhenTheExportToolCloses)
{
    RealBoxes boxes;  // no box is expected
    std::unique_ptr<frmZhuLu> catalogue;
    std::unique_ptr<FrmScanMain> workspace;
    auto backend = std::make_shared<FakeScannerBackend>();
    backend->add(QStringLiteral("feeder"));

    round(QStringLiteral("orvend"),
          [&] {
              ModalAnswers dialogs;
              // The catalogue's "Excel导入".
              expectDialogs(dialogs, 1);
              catalogue = std::make_unique<frmZhuLu>();
              catalogue->mBatchID = QStringLiteral("A-1");
              catalogue->LoadForm();
              catalogue->show();
              QTest::mouseClick(catalogue->findChild<QPushButton*>(QStringLiteral("btnExcelInput")), Qt::LeftButton);
              catalogue.reset();

              // The workspace: "导入文件夹", "导入目录页", the page imports
              // ("导入追加页", "导入插入页") and the external editor's choice.
              ASSERT_TRUE(CheckConnection());
              Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                             {QStringLiteral("A-1"), 1, QStringLiteral("E1"), QStringLiteral("1")});
              workspace = std::make_unique<FrmScanMain>(nullptr, backend);
              workspace->DNPageNums = 1;
              ASSERT_TRUE(workspace->OpenBatchEx(QStringLiteral("A-1")));
              workspace->show();
              expectDialogs(dialogs, 5);
              for (const char* key : {"ImportFolder", "ImportDocument"}) {
                  QWidget* b = workspace->tlMain->widgetForAction(workspace->button(QString::fromLatin1(key)));
                  ASSERT_TRUE(b && b->isEnabled()) << key;
                  QTest::mouseClick(b, Qt::LeftButton);
              }
              // Without a page shown the page buttons are disabled: the
              // functions they call.
              workspace->ScanView1->AppendPageFromFile();
              workspace->ScanView1->InsertPageFromFile();
              ScanView& view = *workspace->ScanView1;
              view.tabIO->setCurrentIndex(2);  // the external editor's tab
              ASSERT_TRUE(view.btnSelectEXE->isEnabled());
              view.btnSelectEXE->click();  // starts in the program folder
              workspace.reset();
          },
          QStringLiteral("A-1|完成成果输出|after\nA-2|完成扫描|\n"));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("打开Excel文件"), QStringLiteral("请选择档案图像文件夹"),
                                   QStringLiteral("打开图像文件"), QStringLiteral("打开图像文件"),
                                   QStringLiteral("打开图像文件"), QStringLiteral("图像编辑程序")}));
    EXPECT_TRUE(boxes.done());
}

TEST_F(TwoProgramsDialogs, ExportToolsDialogOnItsFolderLosesNoWriteWhenTheMainProgramCloses)
{
    RealBoxes boxes;  // no box is expected
    app().title = kOrvendTitle;
    round(QStringLiteral("kavo"),
          [&] {
              ModalAnswers dialogs;
              expectDialogs(dialogs, 2);
              orvend::frmMain window;
              window.show();
              // "选择目录" of the output folder, twice: the second starts where the first was left.
              QTest::mouseClick(window.cmdSelectPath, Qt::LeftButton);
              QTest::mouseClick(window.cmdSelectPath, Qt::LeftButton);
          },
          QStringLiteral("A-1|创建档案|after\nA-2|完成扫描|\nB-1|完成扫描|remark of B-1\n"));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("成果输出文件夹"), QStringLiteral("成果输出文件夹")}));
    EXPECT_TRUE(boxes.done());
}

}  // namespace
}  // namespace kavo::test
