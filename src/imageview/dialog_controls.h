#pragma once
// The named controls the page-operation dialogs are built from: each carries
// the objectName its handlers and tests find it by.
#include "platform/viewer/image_viewer.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <initializer_list>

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

// A row of buttons standing at the right end.
inline QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) row->addWidget(b);
    return row;
}

// A picture box of a dialog: a page viewer that shows the whole page.
inline imaging::ImageViewer* pagePreview(QWidget* parent, const QString& name)
{
    auto* v = new imaging::ImageViewer(0, parent);
    v->setObjectName(name);
    v->setMinimumSize(240, 320);
    v->FitToWindow(2);
    return v;
}

}  // namespace kavo
