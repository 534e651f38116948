// The real file dialogs open in a folder that exists: never in the current
// folder, which is the program folder when the program was started there.
#include "foundation/widgets/file_dialogs.h"
#include "support/modal_answers.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo {
namespace {

class FileDialogStart : public test::TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        ASSERT_TRUE(settingsHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
        setFileChooser(nullptr);
        resetDialogFolder();
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(dir.path());
    }
    void TearDown() override
    {
        QDir::setCurrent(previousCurrent);
        resetDialogFolder();
        TempProgramFolder::TearDown();
    }
    // The next dialog: notes the folder it shows, then chooses `choice`
    // (cancels when empty).
    void answer(test::ModalAnswers& dialogs, const QString& choice = QString())
    {
        dialogs.then([this, choice](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            shown << QDir::cleanPath(d->directory().absolutePath());
            if (choice.isEmpty()) {
                d->reject();
                return;
            }
            d->selectFile(choice);
            static_cast<QDialog*>(d)->accept();  // as its Open button does
        });
    }

    QTemporaryDir settingsHome;
    QString previousCurrent;
    QStringList shown;
};

TEST_F(FileDialogStart, MissingOrEmptyStartFoldersOpenAnExistingFolderNotTheCurrentOne)
{
    const QString in = QDir::cleanPath(path(QStringLiteral("in")));
    const QString other = QDir::cleanPath(path(QStringLiteral("other")));
    ASSERT_TRUE(writeText(in + QStringLiteral("/a.tif"), QStringLiteral("a")));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString fallback = QDir::cleanPath(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    ASSERT_NE(fallback, QDir::cleanPath(dir.path()));

    test::ModalAnswers dialogs;
    // The first dialog of the run: its first-use folder does not exist here.
    answer(dialogs, in + QStringLiteral("/a.tif"));
    QString start = other;
    EXPECT_EQ(OpenImageFileDialog(start), in + QStringLiteral("/a.tif"));
    // Later ones with an empty start folder, or one that is gone, open where
    // the last choice was made.
    answer(dialogs);
    QString empty;
    EXPECT_EQ(OpenExcelFileDialog(empty), QString());
    answer(dialogs);
    QString gone = path(QStringLiteral("gone"));
    EXPECT_EQ(OpenImageFilesDialog(gone), QStringList());
    answer(dialogs);
    EXPECT_EQ(BrowseForFolder(nullptr, QStringLiteral("成果输出文件夹")), QString());
    // An existing start folder is kept.
    answer(dialogs);
    EXPECT_EQ(BrowseForFolder(nullptr, QStringLiteral("请选择档案图像文件夹"), other), QString());

    EXPECT_EQ(shown, (QStringList{fallback, in, in, in, other}));
}

TEST_F(FileDialogStart, WithoutAnyChoiceAFolderDialogOpensInThePicturesOrHomeFolder)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString fallback = QDir::cleanPath(QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
    test::ModalAnswers dialogs;
    answer(dialogs);
    EXPECT_EQ(BrowseForFolder(nullptr, QStringLiteral("成果输出文件夹")), QString());
    EXPECT_EQ(shown, QStringList{fallback});
}

}  // namespace
}  // namespace kavo
