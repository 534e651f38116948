#pragma once
// The scan screen with its image-operation panel over a document of three
// pages, and a script that answers the modal dialogs the screen opens.
#include "runner_fixture.h"

#include "foundation/core/settings.h"
#include "scanning/scan_view.h"

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTimer>

#include <deque>
#include <functional>

namespace kavo::test {

// Answers each modal dialog that comes up with the next step, in order; a
// dialog with no step left is cancelled. Every dialog seen is recorded.
class ModalAnswers {
public:
    ModalAnswers()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start();
    }
    void then(std::function<void(QWidget*)> answer) { steps_.push_back(std::move(answer)); }
    QStringList seen;    // object names
    QStringList titles;  // window titles

private:
    void step()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || busy_) return;
        busy_ = true;
        seen << w->objectName();
        titles << w->windowTitle();
        if (steps_.empty()) {
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        } else {
            auto answer = std::move(steps_.front());
            steps_.pop_front();
            answer(w);
        }
        busy_ = false;
    }
    std::deque<std::function<void(QWidget*)>> steps_;
    QTimer timer_;
    bool busy_ = false;
};

class ScanScreenFixture : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("flat"));
        source->feeder = false;
        view = std::make_unique<ScanView>(nullptr, backend);
        view->resize(1100, 760);
        names = makeDocument(QStringLiteral("doc"), 3);
        view->LoadImage(QStringLiteral("doc"));
        view->setShow面板_IO(true);
    }
    void TearDown() override
    {
        view.reset();
        RunnerFixture::TearDown();
    }
    // A stored value, read without writing anything back.
    static QString ini(const QString& section, const QString& key)
    {
        const QSettings file(app().IniPath, QSettings::IniFormat);
        return file.value(section + QLatin1Char('/') + key, QStringLiteral("<missing>")).toString();
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Message& m : boxes->shown) texts << m.text;
        return texts;
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    std::unique_ptr<ScanView> view;
    QStringList names;
};

}  // namespace kavo::test
