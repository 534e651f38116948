#include "support/real_boxes.h"

#include "foundation/widgets/message_box_notifier.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace kavo::test {
namespace {
int liveCount = 0;
}

RealBoxes::RealBoxes()
{
    ++liveCount;
    setNotifier(std::make_unique<MessageBoxNotifier>());
    mTimer.setInterval(5);
    QObject::connect(&mTimer, &QTimer::timeout, [this] { step(); });
    mTimer.start();
}

RealBoxes::~RealBoxes()
{
    --liveCount;
    mTimer.stop();
    if (!mQueue.empty()) ADD_FAILURE() << mQueue.size() << " queued box answer(s) never used";
    setNotifier(nullptr);
}

bool RealBoxes::active() { return liveCount > 0; }

RealBoxes& RealBoxes::press(QMessageBox::StandardButton button)
{
    mQueue.emplace_back(button);
    return *this;
}

RealBoxes& RealBoxes::pressKey(Qt::Key key)
{
    mQueue.emplace_back(Key{key});
    return *this;
}

void RealBoxes::step()
{
    if (mBusy) return;
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (box == mAnswered) {
        // Still up after its answer: the click or key never reached the box.
        // Hidden by the program, which ends its exec() with no button
        // clicked, so that the test ends instead of hanging. (Not closed: in
        // Qt 6 a window closed by the program gets a close event marked as
        // the window system's, which a filter of the operator's input drops
        // as well.)
        ADD_FAILURE() << "the box did not take its answer: " << box->windowTitle().toStdString() << ": "
                      << box->text().toStdString();
        box->hide();
        return;
    }
    mAnswered = box;
    mBusy = true;
    BoxSeen seen{box->text(), box->windowTitle(), {}, box->icon()};
    for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
    shown.append(seen);
    if (onShown) onShown(seen);
    if (mQueue.empty()) {
        ADD_FAILURE() << "unexpected box: " << seen.title.toStdString() << ": " << seen.text.toStdString();
        if (QAbstractButton* esc = box->escapeButton())
            QTest::mouseClick(esc, Qt::LeftButton);
        else
            box->done(0);
    } else {
        const auto answer = mQueue.front();
        mQueue.pop_front();
        if (const auto* key = std::get_if<Key>(&answer)) {
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), key->key);
        } else {
            QAbstractButton* b = box->button(std::get<QMessageBox::StandardButton>(answer));
            if (b) {
                QTest::mouseClick(b, Qt::LeftButton);
            } else {
                ADD_FAILURE() << "the box has no such button: " << seen.text.toStdString();
                box->done(0);
            }
        }
    }
    mBusy = false;
}

}  // namespace kavo::test
