// The file dialogs on the operators' screens: inside the screen, and the
// listing's size, type and date columns read whole, as the dialog first
// opens (no state of an earlier dialog kept).
#include "foundation/widgets/file_dialogs.h"
#include "foundation/widgets/qt_translation.h"
#include "support/modal_answers.h"
#include "support/operator_screens.h"
#include "support/temp_program_folder.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>
#include <QTreeView>

namespace kavo {
namespace {

class FileDialogFit : public test::TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        ASSERT_TRUE(settingsHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
        setFileChooser(nullptr);
        resetDialogFolder();
        installQtTranslation();  // the dialog's own texts in Chinese, as in the programs
    }
    void TearDown() override
    {
        removeQtTranslation();
        resetDialogFolder();
        TempProgramFolder::TearDown();
    }
    // A file of that size (sparse: nothing is written), last changed then.
    static void makeFile(const QString& file, qint64 size, const QDateTime& changed)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
        ASSERT_TRUE(f.setFileTime(changed, QFileDevice::FileModificationTime));
    }
    QTemporaryDir settingsHome;
};

// The scans of a volume as an operator has them: pages of a few MB, a thumb
// of a few hundred bytes, a whole volume in one file of more than a GB, a
// workbook; changed late in the year, late in the day.
TEST_F(FileDialogFit, SizeTypeAndDateColumnsReadWhole)
{
    if (!test::onOperatorScreen()) return;
    const QString in = QDir::cleanPath(path(QStringLiteral("扫描件")));
    ASSERT_TRUE(QDir().mkpath(in + QStringLiteral("/第二卷")));
    const QDateTime late(QDate(2024, 12, 28), QTime(23, 59));
    makeFile(in + QStringLiteral("/2024-WS-0001-第001页.tif"), 2034567, late);
    makeFile(in + QStringLiteral("/2024-WS-0001-缩略图.jpg"), 1023, late);
    makeFile(in + QStringLiteral("/2024-WS-0001-整卷.tif"), 1503238553LL, late);
    makeFile(in + QStringLiteral("/2024-WS-0001-目录.xlsx"), 104448, late);
    for (const auto& open : {std::function<void()>([] {
                                 QString start;
                                 OpenImageFilesDialog(start);
                             }),
                             std::function<void()>([] {
                                 QString start;
                                 OpenExcelFileDialog(start);
                             })}) {
        test::ModalAnswers dialogs;
        dialogs.then([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->setDirectory(in);
            auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(tree, nullptr);
            ASSERT_TRUE(tree->isVisible()) << "the listing does not show its columns";
            const QAbstractItemModel* shown = tree->model();
            // The listing comes in from the dialog's own thread.
            const auto filled = [&] {
                const int rows = shown->rowCount(tree->rootIndex());
                if (rows < 2) return false;
                for (int r = 0; r < rows; ++r)
                    if (shown->index(r, 3, tree->rootIndex()).data().toString().isEmpty()) return false;
                return true;
            };
            for (int i = 0; i < 2000 && !filled(); ++i) QTest::qWait(5);
            ASSERT_TRUE(filled());
            test::expectInsideScreen(*d);
            test::expectColumnsWhole(*tree, {1, 2, 3});
            d->reject();
        });
        open();
        EXPECT_EQ(dialogs.seen.size(), 1);
    }
}

}  // namespace
}  // namespace kavo
