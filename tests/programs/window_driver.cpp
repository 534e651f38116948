// The operator's hand in a real program: a Qt plugin that a test loads into
// the built program (QT_PLUGIN_PATH=<build>/tests/plugins,
// QT_QPA_GENERIC_PLUGINS=kavowindowdriver). It reads commands on the
// program's standard input, one a line, carries them out in order and answers
// each with one line "driver: ..." on standard output:
//   wait <name>          until a visible widget of that object name is shown
//   gone <name>          until no visible widget of that name is left
//   click <name>         a left click on the visible, enabled button (or the
//                        tool button of the action) of that name, in the
//                        modal window in front when there is one
//   row <view> <n>       a left click on row n of the item view of that name
//   box <ok|yes|no|cancel>  until a message box is in front; its text is
//                        answered ("driver: box <text>") and that button clicked
//   line <list> <text>   until the list widget of that name holds a line
//                        equal to text (the rest of the command line)
// A message box that comes up while a command other than "box" waits is told
// once as "driver: unexpected box <text>". Clicks are posted: a click that
// opens a modal window returns its answer at once, and the next commands are
// carried out inside that window's event loop.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <deque>
#include <unistd.h>

namespace {

void answer(const QString& line)
{
    std::printf("driver: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A press and release of the left button at pos of widget.
void leftClick(QWidget* widget, QPoint pos)
{
    QPointer<QWidget> target(widget);
    QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    if (!target) return;
    QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void postClick(QWidget* widget, QPoint pos)
{
    QTimer::singleShot(0, widget, [w = QPointer<QWidget>(widget), pos] {
        if (w) leftClick(w, pos);
    });
}

// The visible windows; with inputOnly, the ones that take the operator's
// input: the modal window in front, or else every one.
QWidgetList windows(bool inputOnly)
{
    if (QWidget* modal = QApplication::activeModalWidget(); modal && inputOnly) return {modal};
    QWidgetList list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) list << w;
    return list;
}

QWidget* visibleNamed(const QString& name, bool inputOnly = false)
{
    for (QWidget* top : windows(inputOnly)) {
        if (top->objectName() == name) return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
    }
    return nullptr;
}

// The widget that clicks as the button or action of that name.
QWidget* clickable(const QString& name)
{
    for (QWidget* top : windows(true)) {
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible() && w->isEnabled()) return w;
        for (QAction* a : top->findChildren<QAction*>(name))
            for (QObject* o : a->associatedObjects())
                if (auto* b = qobject_cast<QToolButton*>(o); b && b->isVisible() && b->isEnabled()) return b;
    }
    return nullptr;
}

class WindowDriver : public QObject {
public:
    explicit WindowDriver(QObject* parent) : QObject(parent), input_(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&input_, &QSocketNotifier::activated, this, [this] { readInput(); });
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] { work(); });
        poll_.start();
    }

private:
    void readInput()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input_.setEnabled(false);  // nobody drives this program
            return;
        }
        buffer_.append(chunk, n);
        for (int end; (end = int(buffer_.indexOf('\n'))) >= 0; buffer_.remove(0, end + 1))
            commands_.push_back(QString::fromUtf8(buffer_.left(end)));
        work();
    }

    // Carries out the commands in order, as far as they can go now.
    void work()
    {
        if (busy_) return;
        busy_ = true;
        while (!commands_.empty() && step(commands_.front())) commands_.pop_front();
        busy_ = false;
    }

    // True when the command is done.
    bool step(const QString& command)
    {
        const QString verb = command.section(u' ', 0, 0);
        const QString name = command.section(u' ', 1, 1);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && verb != QLatin1String("box") && box != toldBox_) {
            toldBox_ = box;
            answer(QStringLiteral("unexpected box ") + box->text());
        }
        if (verb == QLatin1String("wait") || verb == QLatin1String("gone")) {
            const bool shown = visibleNamed(name) != nullptr;
            if (shown != (verb == QLatin1String("wait"))) return false;
            answer((shown ? QStringLiteral("shown ") : QStringLiteral("gone ")) + name);
            return true;
        }
        if (verb == QLatin1String("click")) {
            QWidget* w = box ? nullptr : clickable(name);
            if (!w) return false;
            postClick(w, w->rect().center());
            answer(QStringLiteral("clicked ") + name);
            return true;
        }
        if (verb == QLatin1String("row")) {
            auto* view = qobject_cast<QAbstractItemView*>(box ? nullptr : visibleNamed(name, true));
            const int row = command.section(u' ', 2, 2).toInt();
            if (!view || !view->model() || view->model()->rowCount() <= row) return false;
            const QModelIndex index = view->model()->index(row, 0);
            view->scrollTo(index);
            postClick(view->viewport(), view->visualRect(index).center());
            answer(QStringLiteral("row %1").arg(row));
            return true;
        }
        if (verb == QLatin1String("box")) {
            if (!box) return false;
            const QMap<QString, QMessageBox::StandardButton> buttons{{QStringLiteral("ok"), QMessageBox::Ok},
                                                                     {QStringLiteral("yes"), QMessageBox::Yes},
                                                                     {QStringLiteral("no"), QMessageBox::No},
                                                                     {QStringLiteral("cancel"), QMessageBox::Cancel}};
            QAbstractButton* button = box->button(buttons.value(name, QMessageBox::NoButton));
            if (!button) return false;
            answer(QStringLiteral("box ") + box->text());
            postClick(button, button->rect().center());
            return true;
        }
        if (verb == QLatin1String("line")) {
            const QString text = command.mid(verb.size() + name.size() + 2);
            auto* list = qobject_cast<QListWidget*>(visibleNamed(name));
            if (!list || list->findItems(text, Qt::MatchExactly).isEmpty()) return false;
            answer(QStringLiteral("line ") + text);
            return true;
        }
        answer(QStringLiteral("unknown command ") + command);
        return true;
    }

    QSocketNotifier input_;
    QTimer poll_;
    QByteArray buffer_;
    std::deque<QString> commands_;
    QPointer<QMessageBox> toldBox_;
    bool busy_ = false;
};

}  // namespace

class WindowDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_driver.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        return key.compare(QLatin1String("kavowindowdriver"), Qt::CaseInsensitive) == 0 ? new WindowDriver(nullptr)
                                                                                       : nullptr;
    }
};

#include "window_driver.moc"
