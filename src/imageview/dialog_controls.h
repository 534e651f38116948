#pragma once
// The named controls the page-operation dialogs are built from: each carries
// the objectName its handlers and tests find it by.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace kavo {

// A control of kind W with a name and a caption.
template <class W>
W* namedControl(QWidget* parent, const QString& name, const QString& caption)
{
    auto* w = new W(caption, parent);
    w->setObjectName(name);
    return w;
}

// A push button that Enter in a text box does not press.
inline QPushButton* dialogButton(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = namedControl<QPushButton>(parent, name, caption);
    b->setAutoDefault(false);
    return b;
}

}  // namespace kavo
