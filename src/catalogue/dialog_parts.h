#pragma once
// Widgets the catalogue dialogs build alike.
#include <QString>
#include <initializer_list>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kavo {

// A named button that Enter in an editor does not press.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption);

QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption);

// A row below the dialog's content with the buttons at its right end.
void addButtonRow(QVBoxLayout* layout, std::initializer_list<QPushButton*> buttons);

}  // namespace kavo
