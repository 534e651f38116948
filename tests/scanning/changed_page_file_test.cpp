// A page whose file another program changed, replaced or removed after the
// scan screen showed it: saving from the screen (Space, Ctrl+S) does not
// write the shown image over the other program's work. The operator is told,
// and 撤消所有处理 shows the file as it now is, to be edited and saved as usual.
#include "scan_screen_fixture.h"

#include "imageview/image_view.h"
#include "support/page_forms.h"
#include "support/real_boxes.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

const QString kChanged =
    QStringLiteral("当前页的图像文件在显示后已被其他程序修改或删除，未保存！请撤消所有处理，重新载入该页后再编辑。");

class ChangedPageFile : public ScanScreenFixture {
protected:
    void SetUp() override
    {
        ScanScreenFixture::SetUp();
        // Realistic pages: a bitonal text page, a grey page, a colour scan.
        writePage(pageFile(1), imaging::Image(bench::textPage(3)));
        writePage(pageFile(2), imaging::Image(bench::greyPage(4)));
        writePage(pageFile(3), imaging::Image(forms::colourPart(5)));
        view->LoadSetting();
        view->LoadImage(QStringLiteral("doc"));
        view->show();
    }
    QString pageFile(int p) const { return GetPageImagePath(QStringLiteral("doc"), names[p - 1]); }
    static void writePage(const QString& file, const imaging::Image& page)
    {
        imaging::SaveSettings s;
        s.fileName = file;
        s.tiffCompression = page.bitsPerPixel() == 1 ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffLzw;
        ASSERT_EQ(imaging::saveImageFile(page, s), 0) << file.toStdString();
    }
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Another program does this to the page file (a shell command; $1 is the file).
    static void otherProgram(const QString& command, const QString& file)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, QStringLiteral("sh"), file}),
                  0);
    }
    static imaging::Image pageImageOf(const QString& file)
    {
        imaging::ImageControl c;
        c.setImageFile(file);
        return c.Picture();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view->ImageView1, k, m); }
    imaging::ImageViewer& shown() { return *view->ImageView1->ImgView(0); }
    // Clicks a button of the image-operation panel on its own tab.
    void click(const QString& name)
    {
        QPushButton* b = view->operationButton(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        for (int i = 0; i < 3; ++i)
            if (view->FrameIO[size_t(i)]->isAncestorOf(b)) view->tabIO->setCurrentIndex(i);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void clickModifyPage()
    {
        view->tabIO->setCurrentIndex(2);
        QTest::mouseClick(view->btnModifyPage, Qt::LeftButton);
    }
};

}  // namespace

TEST_F(ChangedPageFile, ASaveNeverWritesOverWhatAnotherProgramDidToThePage)
{
    const QString replacement = path(QStringLiteral("replacement.tif"));
    writePage(replacement, imaging::Image(bench::textPage(11)));
    const QByteArray other = bytes(replacement);
    const imaging::Image otherPage = pageImageOf(replacement);
    const struct {
        const char* name;
        int page;
        const char* command;  // what the other program does to the file
        Qt::KeyboardModifiers save;  // Space saves and goes on, Ctrl+S saves
        bool removed;
    } cases[] = {
        {"replaced by a renamed file", 1, "cp \"%1\" \"$1.new\" && mv \"$1.new\" \"$1\"", Qt::NoModifier, false},
        {"written over in place", 2, "cat \"%1\" > \"$1\"", Qt::ControlModifier, false},
        {"removed", 3, "rm \"$1\"", Qt::NoModifier, true},
    };
    RealBoxes real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->ImageView1->SelectPage(int16_t(c.page));
        ASSERT_TRUE(shown().hasImage());
        const int width = shown().PixelWidth();
        otherProgram(QString::fromUtf8(c.command).arg(replacement), pageFile(c.page));
        const QByteArray after = bytes(pageFile(c.page));
        key(Qt::Key_W);  // a quarter turn, in the view only
        real.shown.clear();
        real.press(QMessageBox::Ok);
        key(c.save == Qt::ControlModifier ? Qt::Key_S : Qt::Key_Space, c.save);
        EXPECT_TRUE(real.done());
        EXPECT_EQ(real.shown.size(), 1);
        EXPECT_EQ(real.shown.value(0).text, kChanged);
        EXPECT_EQ(QFile::exists(pageFile(c.page)), !c.removed);
        EXPECT_TRUE(bytes(pageFile(c.page)) == after);
        EXPECT_EQ(view->SelectedPageNum(), c.page);  // the screen stays on the page
        EXPECT_EQ(shown().PixelHeight(), width);     // with the operator's edit

        if (c.removed) continue;
        // 撤消所有处理 shows the file as it now is; its edit is saved as usual.
        real.shown.clear();
        click(QStringLiteral("btnESC"));
        EXPECT_TRUE(bytes(pageFile(c.page)) == other);
        EXPECT_EQ(shown().PixelWidth(), otherPage.width());
        key(Qt::Key_W);
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(real.shown.isEmpty());
        const imaging::Image saved = pageImageOf(pageFile(c.page));
        EXPECT_EQ(saved.width(), otherPage.height());
        EXPECT_EQ(saved.height(), otherPage.width());
    }
}

// The outside editor saves the page and stays open, as such programs do; the
// operator leaves the editing mode and presses Space: the editor's work stays.
TEST_F(ChangedPageFile, TheOutsideEditorsSavedWorkIsNotWrittenOverByTheShownPage)
{
    const QString edited = path(QStringLiteral("edited.tif"));
    writePage(edited, imaging::Image(bench::greyPage(12)));
    const QString closeEditor = path(QStringLiteral("close editor"));
    const QString editor = path(QStringLiteral("editor"));
    ASSERT_TRUE(writeText(editor, QStringLiteral("#!/bin/sh\ncat \"%1\" > \"$1\"\nwhile [ ! -e \"%2\" ] && [ -e \"$0\" ]; do sleep 0.05; done\n")
                                      .arg(edited, closeEditor)));
    // The editor ends with the test, whatever happens (its own file goes too).
    const auto endEditor = qScopeGuard([&] { writeText(closeEditor, QString()); });
    QFile::setPermissions(editor, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteINI(app().IniPath, QStringLiteral("ScanView"), QStringLiteral("ModifyPageExe"), editor);

    view->ImageView1->SelectPage(2);
    clickModifyPage();
    ASSERT_TRUE(view->IsExternalEditing);
    for (int i = 0; i < 1000 && bytes(pageFile(2)) != bytes(edited); ++i) QTest::qWait(10);
    ASSERT_TRUE(bytes(pageFile(2)) == bytes(edited));
    clickModifyPage();  // 退出编辑, the editor still open
    ASSERT_FALSE(view->IsExternalEditing);

    RealBoxes real;
    real.pressKey(Qt::Key_Return);
    key(Qt::Key_Space);
    EXPECT_TRUE(real.done());
    EXPECT_EQ(real.shown.size(), 1);
    EXPECT_EQ(real.shown.value(0).text, kChanged);
    EXPECT_TRUE(bytes(pageFile(2)) == bytes(edited));
    EXPECT_EQ(view->SelectedPageNum(), 2);

    // The editor closes: the view shows its work.
    ASSERT_TRUE(writeText(closeEditor, QString()));
    for (int i = 0; i < 1000 && shown().PixelWidth() != pageImageOf(edited).width(); ++i) QTest::qWait(10);
    EXPECT_EQ(shown().PixelWidth(), pageImageOf(edited).width());
    EXPECT_TRUE(bytes(pageFile(2)) == bytes(edited));
}


// A split or a merge cuts the page as the screen holds it: of a page another
// program wrote anew since, it makes nothing; the page list and the file stay.
TEST_F(ChangedPageFile, ASplitOrMergeOfAPageAnotherProgramWroteAnewChangesNothing)
{
    const QString replacement = path(QStringLiteral("replacement.tif"));
    writePage(replacement, imaging::Image(bench::textPage(13)));
    const struct {
        const char* button;
        std::function<void(QWidget*)> answer;  // the dialog's choice
    } cases[] = {
        {"btnSplitPage",
         [](QWidget* d) {
             QTest::mouseClick(d->findChild<QRadioButton*>(QStringLiteral("opt_1")), Qt::LeftButton);
             auto* n = d->findChild<QLineEdit*>(QStringLiteral("txtSplitNum"));
             n->selectAll();
             QTest::keyClicks(n, QStringLiteral("2"));
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
         }},
        {"btnMergePage",
         [](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("btnOpNext")), Qt::LeftButton); }},
    };
    ModalAnswers dialogs;
    RealBoxes real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        view->ImageView1->SelectPage(1);
        otherProgram(QStringLiteral("cp \"%1\" \"$1.new\" && mv \"$1.new\" \"$1\"").arg(replacement), pageFile(1));
        const QByteArray after = bytes(pageFile(1)), second = bytes(pageFile(2));
        dialogs.then(c.answer);
        real.shown.clear();
        real.press(QMessageBox::Ok);
        click(QString::fromUtf8(c.button));
        EXPECT_TRUE(real.done());
        EXPECT_EQ(real.shown.value(0).text, kChanged);
        EXPECT_EQ(pagesOf(QStringLiteral("doc")), names);
        EXPECT_TRUE(bytes(pageFile(1)) == after);
        EXPECT_TRUE(bytes(pageFile(2)) == second);
    }
}
