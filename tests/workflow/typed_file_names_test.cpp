// The operator types the files' folder into the file dialog's name box, then
// the names of the files to import. The names typed are the files imported:
// one the dialog's own list lost meanwhile (its listing of the folder came in
// while the names were typed) is not passed over in silence.
#include "scan_main_fixture.h"
#include "support/damaged_pages.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"

#include "foundation/widgets/file_dialogs.h"
#include "platform/imaging/image_control.h"
#include "../imageview/page_fixture.h"

#include <QAbstractProxyModel>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

class TypedFileNames : public ScanMainTest {
protected:
    void SetUp() override
    {
        ScanMainTest::SetUp();
        ASSERT_TRUE(settingsHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
        setFileChooser(nullptr);
        resetDialogFolder();
    }
    QString page(const QString& relative, int width)
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        imaging::SaveSettings s;
        s.fileName = file;
        EXPECT_EQ(imaging::saveImageFile(fakePage(width, 30, 8, 300), s), 0);
        return file;
    }
    static std::vector<int> widths(const QString& doc)
    {
        kavo::Document d;
        std::vector<int> w;
        if (!d.LoadDocument(doc, false)) return w;
        for (int i = 1; i <= d.PageCount(); ++i) {
            imaging::ImageControl c;
            c.setImageFile(GetPageImagePath(doc, d.GetPage(i)));
            w.push_back(c.Picture().width());
        }
        return w;
    }
    QTemporaryDir settingsHome;
};

TEST_F(TypedFileNames, EveryTypedNameIsImportedOrTold)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("3"));
    page(QStringLiteral("in/pg1.tif"), 41);
    page(QStringLiteral("in/pg2.tif"), 42);
    const QString bad = path(QStringLiteral("in/bad.tif"));
    writeDamagedPage(bad, Damage::G4Codes);
    const QString folder = QDir::cleanPath(path(QStringLiteral("in")));
    auto w = open(3);
    w->resize(1366, 768);
    w->show();

    ModalAnswers dialogs;
    dialogs.then([&](QWidget* shown) {
        auto* d = qobject_cast<QFileDialog*>(shown);
        ASSERT_NE(d, nullptr);
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
        auto* files = d->findChild<QFileSystemModel*>();
        ASSERT_TRUE(name && list && files);
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        name->setFocus();
        // The folder's path into the name box, Enter: the dialog moves there.
        name->setText(folder);
        QTest::keyClick(name, Qt::Key_Return);
        ASSERT_EQ(QDir::cleanPath(d->directory().absolutePath()), folder);
        QTest::keyClicks(name, QStringLiteral("\"pg1.tif\" \"bad.tif\" \"pg2.tif\""));
        // The listing that comes in meanwhile takes bad.tif's row out of the
        // rows the dialog marks for the names typed.
        QModelIndex row = files->index(bad);
        if (auto* proxy = qobject_cast<QAbstractProxyModel*>(list->model())) row = proxy->mapFromSource(row);
        list->selectionModel()->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QTest::keyClick(name, Qt::Key_Return);
    });
    RealBoxes real;
    real.press(QMessageBox::Ok);
    QWidget* b = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
    ASSERT_TRUE(b && b->isEnabled());
    QTest::mouseClick(b, Qt::LeftButton);

    EXPECT_EQ(dialogs.seen.size(), 1);
    EXPECT_TRUE(real.done());
    ASSERT_EQ(real.shown.size(), 1);
    EXPECT_EQ(real.shown[0].text, QStringLiteral("导入页失败！文件=") + bad +
                                      QStringLiteral("\n原因：文件【bad.tif】的第1页无法读取：图像文件已损坏或不完整\n"
                                                     "导入已停止：前1个文件已导入，此文件及其后的文件未导入。"));
    EXPECT_EQ(widths(QStringLiteral("E1")), std::vector<int>{41});
}

}  // namespace
}  // namespace kavo::test
