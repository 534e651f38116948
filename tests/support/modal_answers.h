#pragma once
// Answers the modal dialogs a window opens (QDialog::exec), in order.
#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QMessageBox>
#include <QTimer>

#include "support/real_boxes.h"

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
        if (RealBoxes::active() && qobject_cast<QMessageBox*>(w)) return;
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

}  // namespace kavo::test
