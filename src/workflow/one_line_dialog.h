#pragma once
// The layout of the workflow's one-line dialogs (new batch, remark): a caption
// and a text box in one row, then OK (the default button) and Cancel.
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kavo {

struct OneLineDialog {
    QLabel* label;
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;
};

OneLineDialog buildOneLineDialog(QDialog* dialog, const QString& caption, const char* editName, const char* okName,
                                 const char* cancelName);

}  // namespace kavo
