// The file dialogs speak Chinese whatever the system's locale (these tests
// run under the C locale): the type, size and date of each listed item, and
// the filters as the dialogs name them.
#include "foundation/widgets/file_dialogs.h"
#include "support/modal_answers.h"
#include "support/temp_program_folder.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTest>
#include <QTreeView>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo {
namespace {

// Each test gets its own settings home, and the dialog folder is reset before and after it, so
// state one dialog leaves behind does not reach the next test.
class FileDialogTexts : public test::TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        ASSERT_TRUE(settingsHome.isValid());
        // Settings kept under the XDG config home go to this temporary folder instead of the
        // user's.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
        setFileChooser(nullptr);
        resetDialogFolder();
    }
    void TearDown() override
    {
        resetDialogFolder();
        TempProgramFolder::TearDown();
    }
    QTemporaryDir settingsHome;
};

TEST_F(FileDialogTexts, ListedItemsShowChineseTypesSizesAndDates)
{
    const QString in = QDir::cleanPath(path(QStringLiteral("in")));
    // 3000 ASCII bytes: 3000 / 1024 = 2.93, so the size column should read "2.93 KB".
    ASSERT_TRUE(writeText(in + QStringLiteral("/page.tif"), QString(3000, u'x')));
    // Four bytes stay below a kilobyte, so the size is shown in bytes ("4 字节").
    ASSERT_TRUE(writeText(in + QStringLiteral("/small.jpg"), QStringLiteral("tiny")));
    ASSERT_TRUE(writeText(in + QStringLiteral("/book.xlsx"), QStringLiteral("x")));
    ASSERT_TRUE(QDir().mkpath(in + QStringLiteral("/sub")));
    struct Row {
        QString name, size, type;
    };
    // Columns 1, 2 and 3 of the detail view hold size, type and date; a folder has no size, so its
    // size cell is expected empty.
    const Row want[] = {
        {QStringLiteral("sub"), QString(), QStringLiteral("文件夹")},
        {QStringLiteral("page.tif"), QStringLiteral("2.93 KB"), QStringLiteral("TIFF 图像")},
        {QStringLiteral("small.jpg"), QStringLiteral("4 字节"), QStringLiteral("JPEG 图像")},
    };
    // The expected date is built with a Chinese locale, because the test process runs under the C
    // locale.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    test::ModalAnswers dialogs;
    // The handler runs while the dialog is modal and closes it itself; every check happens inside
    // it.
    dialogs.then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        d->setDirectory(in);
        d->setViewMode(QFileDialog::Detail);
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        QAbstractItemModel* shown = tree->model();
        // Returns -1 while the name is not yet in the listing, which the wait below relies on.
        const auto rowOf = [&](const QString& name) {
            for (int r = 0; r < shown->rowCount(tree->rootIndex()); ++r)
                if (shown->index(r, 0, tree->rootIndex()).data().toString() == name) return r;
            return -1;
        };
        // The listing comes in from the dialog's own thread.
        for (int i = 0; i < 2000 && (rowOf(QStringLiteral("sub")) < 0 || rowOf(QStringLiteral("small.jpg")) < 0 ||
                                     shown->index(rowOf(QStringLiteral("small.jpg")), 2, tree->rootIndex())
                                         .data()
                                         .toString()
                                         .isEmpty());
             ++i)
            QTest::qWait(5);
        for (const Row& r : want) {
            SCOPED_TRACE(r.name.toStdString());
            const int row = rowOf(r.name);
            // A row that is still missing after the wait fails here instead of reading cells from
            // row -1.
            ASSERT_GE(row, 0);
            const auto cell = [&](int column) { return shown->index(row, column, tree->rootIndex()).data().toString(); };
            EXPECT_EQ(cell(1), r.size);
            EXPECT_EQ(cell(2), r.type);
            EXPECT_EQ(cell(3), chinese.toString(QFileInfo(in + u'/' + r.name).lastModified(), QLocale::ShortFormat));
        }
        // Rejecting cancels the dialog, so OpenImageFilesDialog returns an empty list.
        d->reject();
    });
    QString start;
    EXPECT_TRUE(OpenImageFilesDialog(start).isEmpty());
    // Exactly one dialog must have opened; a second one would have found no answer queued.
    EXPECT_EQ(dialogs.seen.size(), 1);
}

// The pattern list the dialog holds and the entries its type combo shows must both equal the two
// filters, each named once.
TEST_F(FileDialogTexts, TheWorkbookFilterNamesEachPatternOnce)
{
    QStringList filters, shownFilters;
    test::ModalAnswers dialogs;
    dialogs.then([&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        filters = d->nameFilters();
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(combo, nullptr);
        for (int i = 0; i < combo->count(); ++i) shownFilters << combo->itemText(i);
        d->reject();
    });
    QString start;
    OpenExcelFileDialog(start);
    const QStringList want{QStringLiteral("Excel (*.xlsx)"), QStringLiteral("Excel(*.xls)")};
    EXPECT_EQ(filters, want);
    EXPECT_EQ(shownFilters, want);
}

}  // namespace
}  // namespace kavo
