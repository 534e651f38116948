// The catalogue commit and the deletion of a batch hold the batch's lock for
// their work. In a new program folder (no Batchs/ yet) the lock is taken all
// the same; where it cannot be taken, they are refused with a box naming the
// batch and the cause, and nothing changes.
#include "batch_list_fixture.h"
#include "catalogue/frm_zhulu.h"
#include "foundation/core/app_context.h"
#include "foundation/core/batch_lock.h"
#include "support/real_boxes.h"
#include "support/typing.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kavo::test {
namespace {

const QString kBatch = QStringLiteral("A72");

class BatchLockTakenTest : public BatchListTest {
protected:
    // Path inside the program folder in use.
    static QString inFolder(const QString& relative) { return app().programFolder + u'/' + relative; }
    static QString batchFolder() { return inFolder(QStringLiteral("Batchs/") + kBatch); }
    static QString lockFile() { return BatchLock::lockFileOf(batchFolder()); }

    // Every file and folder below the program folder but the log, the
    // database's and the settings' own files, with the content of each file;
    // and the batch's rows.
    QStringList state()
    {
        QStringList s;
        const QDir folder(app().programFolder);
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            const QString rel = folder.relativeFilePath(f.filePath());
            if (rel.startsWith(QStringLiteral("Log")) || rel.startsWith(QStringLiteral("Kavo.dll")) ||
                rel.startsWith(QStringLiteral("data.ini")))
                continue;
            QString line = rel;
            if (f.isFile()) {
                QFile file(f.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                line += u' ' + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
            }
            s << line;
        }
        for (const char* table : {"T_BatchInfo", "T_JNML_Auto", "T_BatchLog"})
            for (const Row& row : query(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)))) {
                QStringList values;
                for (int c = 0; c < row.size(); ++c) values << row[c].toString();
                s << QLatin1String(table) + u':' + values.join(u'|');
            }
        s.sort();
        return s;
    }

    // The batch list with the batch selected.
    void openBatchList()
    {
        open();
        for (int r = 0; r < window->batches()->rowCount(); ++r)
            if (window->batches()->text(r, BatchListModel::ColBatchID) == kBatch) select(r);
    }

    // In the catalogue window "编辑目录" opens: a row typed and added, then "提交"
    // with its question answered Yes (and a refusal after it with OK).
    std::function<void(QDialog&)> addRowAndCommit(RealBoxes& realBoxes, bool refused,
                                                  const std::function<void()>& beforeCommit = {})
    {
        return [this, &realBoxes, refused, beforeCommit](QDialog& d) {
            auto* catalogue = qobject_cast<frmZhuLu*>(&d);
            ASSERT_TRUE(catalogue);
            catalogue->show();
            retype(catalogue->editor(1), QStringLiteral("E9"));
            retype(catalogue->editor(2), QStringLiteral("4"));
            QTest::mouseClick(catalogue->findChild<QPushButton*>(QStringLiteral("btnAdd")), Qt::LeftButton);
            if (beforeCommit) beforeCommit();
            realBoxes.press(QMessageBox::Yes);
            if (refused) realBoxes.press(QMessageBox::Ok);
            QTest::mouseClick(catalogue->findChild<QPushButton*>(QStringLiteral("btnCommit")), Qt::LeftButton);
            catalogueRows = catalogue->rowCount();
            catalogueAccepted = catalogue->result() == QDialog::Accepted;
        };
    }

    int catalogueRows = 0;
    bool catalogueAccepted = false;
};

// The first catalogue commit of a new program folder, seen by the other
// program: while the commit waits for the database (which the other program
// holds for writing), the other program finds the batch locked.
TEST_F(BatchLockTakenTest, TheFirstCatalogueCommitInANewProgramFolderHoldsTheBatchLock)
{
    setBusyTimeout(60000);  // longer than the other program waits for the lock
    ASSERT_TRUE(AddBatchInfo(kBatch));
    CloseConnection();
    ASSERT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("Batchs"))));

    openBatchList();
    RealBoxes realBoxes;
    QProcess other;
    answerModal = addRowAndCommit(realBoxes, false, [&] {
        other.start(QStringLiteral(KAVO_DATABASE_PEER), {dir.path(), QStringLiteral("kavo"), QStringLiteral("watch"), kBatch});
        ASSERT_TRUE(other.waitForReadyRead(30000)) << other.readAllStandardError().toStdString();
        ASSERT_EQ(other.readLine(), QByteArray("writing\n"));
    });
    QTest::mouseClick(window->btnEditJLML, Qt::LeftButton);
    answerModal = nullptr;
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.readAll(), QByteArray("batch locked\n"));
    EXPECT_EQ(other.exitCode(), 0);

    EXPECT_TRUE(realBoxes.done());
    EXPECT_EQ(realBoxes.shown.size(), 1);  // the question alone
    EXPECT_TRUE(catalogueAccepted);
    EXPECT_EQ(batchValue(kBatch, QStringLiteral("BatchState")).toString(), kStateCatalogued);
    EXPECT_EQ(count(QStringLiteral("T_JNML_Auto"), kBatch), 1);
    // Let go and taken away again; the batch folder itself is the workspace's to make.
    EXPECT_FALSE(QFileInfo::exists(lockFile()));
    EXPECT_TRUE(QFileInfo(inFolder(QStringLiteral("Batchs"))).isDir());
    EXPECT_FALSE(log().contains(QStringLiteral("lock")));
}

// Where the lock file cannot be made or locked, the catalogue commit and the
// deletion of the batch are refused with a box that names the batch and the
// cause: the rows, the batch folder and its pages stay as they were.
TEST_F(BatchLockTakenTest, WhereTheBatchLockCannotBeTakenTheCommitAndTheDeletionAreRefused)
{
    const struct {
        const char* cause;
        std::function<void()> make;
        QString named;  // what the box names as the cause
    } causes[] = {
        {"a file named Batchs holds the place of the batch folders",
         [] { ASSERT_TRUE(writeText(inFolder(QStringLiteral("Batchs")), QStringLiteral("not a folder"))); },
         QStringLiteral("Batchs")},
        {"a folder holds the place of the lock file", [] {
             ASSERT_TRUE(writeText(batchFolder() + QStringLiteral("/E1/Doc.dat"), QStringLiteral("P0001$")));
             ASSERT_TRUE(writeText(batchFolder() + QStringLiteral("/E1/P0001.tif"), QStringLiteral("page")));
             ASSERT_TRUE(QDir().mkpath(lockFile()));
         },
         QStringLiteral(".A72.lock")},
    };
    enum class Action { Commit, Delete };
    int n = 0;
    for (const auto& c : causes) {
        for (const Action action : {Action::Commit, Action::Delete}) {
            SCOPED_TRACE(std::string(c.cause) + (action == Action::Commit ? ", commit" : ", delete"));
            // A program folder of its own for each case.
            CloseConnection();
            const QString folder = path(QStringLiteral("folder%1").arg(++n));
            ASSERT_TRUE(QDir().mkpath(folder));
            setProgramFolder(folder);
            addBatch(kBatch, kStateCatalogued, QStringLiteral("2026-03-02 08:00:00"), 2, 3);
            addEntry(kBatch, 1, QStringLiteral("E1"), 1);
            addEntry(kBatch, 2, QStringLiteral("E2"), 2);
            c.make();
            const QStringList before = state();

            openBatchList();
            RealBoxes realBoxes;
            if (action == Action::Commit) {
                realBoxes.press(QMessageBox::Ok);  // the page-loss warning of a catalogued batch
                answerModal = addRowAndCommit(realBoxes, true);
                QTest::mouseClick(window->btnEditJLML, Qt::LeftButton);
                answerModal = nullptr;
                EXPECT_FALSE(catalogueAccepted);
                EXPECT_EQ(catalogueRows, 3);  // the window kept its rows
            } else {
                realBoxes.press(QMessageBox::Ok).press(QMessageBox::Ok);
                QTest::mouseClick(window->btnDelete, Qt::LeftButton);
                EXPECT_EQ(ids(), kBatch);
            }
            EXPECT_TRUE(realBoxes.done());
            ASSERT_FALSE(realBoxes.shown.isEmpty());
            const BoxSeen& refusal = realBoxes.shown.last();
            EXPECT_TRUE(refusal.text.contains(QStringLiteral("【A72】"))) << refusal.text.toStdString();
            EXPECT_TRUE(refusal.text.contains(action == Action::Commit ? QStringLiteral("提交") : QStringLiteral("删除")))
                << refusal.text.toStdString();
            EXPECT_TRUE(refusal.text.contains(c.named)) << refusal.text.toStdString();
            EXPECT_EQ(refusal.icon, QMessageBox::Critical);
            EXPECT_EQ(state(), before);
            window.reset();
        }
    }
}

}  // namespace
}  // namespace kavo::test
