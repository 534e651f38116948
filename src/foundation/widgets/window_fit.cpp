/*
 * Sizes and places top-level windows within the available area of their screen. frameOf and
 * screenOf supply the frame margins and the screen, falling back to a usual frame and the primary
 * screen. screenRoom takes the frame off the available area, and fitToScreen bounds the wanted
 * size by that room and centres windows that are not dialogs.
 */
#include "foundation/widgets/window_fit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kavo {

namespace {

// The frame of a window not yet shown is not known: a title bar and borders
// of the usual desktops.
constexpr QMargins kUsualFrame(8, 34, 8, 8);

QMargins frameOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    // Margins are asked only of a visible window with a native handle; otherwise, or when they
    // come back null, kUsualFrame is used.
    const QMargins known = handle && window.isVisible() ? handle->frameMargins() : QMargins();
    return known.isNull() ? kUsualFrame : known;
}

QScreen* screenOf(const QWidget& window)
{
    QScreen* s = window.screen();
    return s ? s : QGuiApplication::primaryScreen();
}

}  // namespace

QSize screenRoom(const QWidget& window)
{
    const QScreen* s = screenOf(window);
    // With no screen at all the room is unbounded, so boundedTo leaves the wanted size as it is.
    if (!s) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QMargins frame = frameOf(window);
    const QSize area = s->availableGeometry().size();
    // Example: a 1920 x 1040 available area with the usual frame gives a room of 1904 x 998.
    return QSize(area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
}

void fitToScreen(QWidget& window, QSize wanted)
{
    const QSize size = wanted.boundedTo(screenRoom(window));
    window.resize(size);
    if (qobject_cast<QDialog*>(&window)) return;
    const QScreen* s = screenOf(window);
    if (!s) return;
    const QRect area = s->availableGeometry();
    const QMargins frame = frameOf(window);
    const QSize outer = window.size().grownBy(frame);
    // Centring uses the outer size, frame included; std::max keeps the window at the area's
    // top-left corner when it is larger than the area.
    window.move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

}  // namespace kavo
