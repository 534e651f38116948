#pragma once
// The page view driven through its page-operation members: the modal
// dialogs they open are answered by a script, in order, as they come up; a
// dialog that comes up with no answer left is cancelled and recorded.
#include "page_fixture.h"
#include "view_fixture.h"
#include "support/real_boxes.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include <deque>
#include <functional>

namespace kavo::test {

class OpsView : public TestView {
public:
    using ImageView::frameProccess;
    using ImageView::lblProValue;
    using ImageView::ProBar;
};

class DialogScript {
public:
    DialogScript()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start();
    }
    // The next dialog must be a D; act answers it (and closes it).
    template <class D>
    void then(std::function<void(D&)> act)
    {
        steps_.push_back([act](QWidget* w) {
            auto* d = dynamic_cast<D*>(w);
            if (!d) return false;
            act(*d);
            return true;
        });
    }
    QStringList unexpected;  // object names of dialogs nobody answered
    bool done() const { return steps_.empty(); }

private:
    void step()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || busy_) return;
        // Message boxes are answered by RealBoxes where a test uses it.
        if (RealBoxes::active() && qobject_cast<QMessageBox*>(w)) return;
        busy_ = true;
        if (steps_.empty()) {
            unexpected << w->objectName();
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        } else if (steps_.front()(w)) {
            steps_.pop_front();
        }
        busy_ = false;
    }
    std::deque<std::function<bool(QWidget*)>> steps_;
    QTimer timer_;
    bool busy_ = false;
};

class OpsViewFixture : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        view.reset(new OpsView);
        view->resize(1000, 700);
        view->show();
        QObject::connect(ops().ProBar, &QProgressBar::valueChanged,
                         [this](int) { progress << ops().lblProValue->text(); });
    }
    OpsView& ops() { return static_cast<OpsView&>(*view); }

    // A saved document "D" of these pages, opened at page p; their names.
    QStringList openPages(const QList<imaging::Image>& pages, int p = 1)
    {
        const DocumentPtr d = makeDocumentOf(QStringLiteral("D"), pages);
        QStringList names;
        for (int i = 1; i <= d->PageCount(); ++i) names << d->GetPage(i);
        view->LoadImage(QStringLiteral("D"), int16_t(p));
        return names;
    }
    QString file(const QString& name) const { return GetPageImagePath(QStringLiteral("D"), name); }
    static QMap<QString, QByteArray> folderState() { return test::folderState(QStringLiteral("D")); }
    imaging::ImageViewer& selected() { return *view->ImgView(view->selectedView()); }

    DialogScript script;
    QStringList progress;
};

}  // namespace kavo::test
