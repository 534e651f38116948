#pragma once
// The quality-check window on a document made by the test; the dialogs it
// opens are answered by the test.
#include "foundation/images_fixture.h"

#include "foundation/images/document_helper.h"
#include "imageview/frm_image_process.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kavo::test {

class ImageProcessFixture : public ImagesFixture {
protected:
    // Opens a window on document "A" whose pages have the given widths.
    frmImageProcess& open(const std::vector<int>& widths)
    {
        names = makeDocument("A", widths);
        win = std::make_unique<frmImageProcess>();
        if (!realDialogs) hookDialogs();
        EXPECT_TRUE(win->InitForm("A"));
        win->show();
        boxes->shown.clear();
        return *win;
    }

    // The dialogs answer from the test's fields instead of opening.
    void hookDialogs()
    {
        win->askPageArea = [this](int) { return chosenPages; };
        win->askMergeSetting = [this](const QString& prev, const QString& next) {
            askedPrev = prev;
            askedNext = next;
            return merge;
        };
        win->askSplitNum = [this] { return split; };
        win->askBlobRemoval = [this] { return blobSide; };
    }

    // Runs `act` on the modal dialog that the next command opens.
    static void onDialog(std::function<void(QWidget*)> act)
    {
        QTimer::singleShot(0, [act] {
            QWidget* dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            act(dlg);
        });
    }
    template <class T>
    static T* child(QWidget* dlg, const char* name)
    {
        return dlg->findChild<T*>(QLatin1String(name));
    }

    QString file(int page) const { return GetPageImagePath("A", names[size_t(page - 1)]); }
    static QByteArray bytes(const QString& f)
    {
        QFile in(f);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(&win->Img, k, m); }
    QString shownPage() const { return win->txtCurPage->text(); }
    QString lastBox() const { return boxes->shown.isEmpty() ? QString() : boxes->shown.back().text; }
    // Width and height of the page on show.
    std::pair<int, int> onShow() const { return {win->Img.PixelWidth(), win->Img.PixelHeight()}; }
    // Drags on the page from one image pixel to another.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        imaging::ImageViewer* c = &win->Img;
        const auto at = [c](QPoint p) { return c->imageToWidget(QPointF(p) + QPointF(0.5, 0.5)).toPoint(); };
        QTest::mousePress(c, button, {}, at(from));
        QTest::mouseMove(c, at(to));
        QTest::mouseRelease(c, button, {}, at(to));
    }

    std::unique_ptr<frmImageProcess> win;
    bool realDialogs = false;
    QStringList names;
    std::optional<QList<int>> chosenPages;
    std::optional<frmImageProcess::MergeChoice> merge;
    std::optional<frmImageProcess::SplitChoice> split;
    std::optional<int> blobSide;
    QString askedPrev, askedNext;
};

}  // namespace kavo::test
