/*
 * Builds a caption, a text box and OK/Cancel buttons into the given dialog, and returns pointers
 * to the widgets, which the dialog owns as their parent.
 */
#include "workflow/one_line_dialog.h"

#include "catalogue/dialog_parts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

OneLineDialog buildOneLineDialog(QDialog* dialog, const QString& caption, const char* editName, const char* okName,
                                 const char* cancelName)
{
    OneLineDialog d;
    d.label = makeLabel(dialog, "Label1", caption);
    d.edit = new QLineEdit(dialog);
    d.edit->setObjectName(QLatin1String(editName));
    d.ok = makeButton(dialog, okName, QStringLiteral("确定"));
    d.ok->setDefault(true);  // Enter in the text box
    d.cancel = makeButton(dialog, cancelName, QStringLiteral("取消"));
    // The row has no parent until it is added to the dialog's layout below.
    auto* row = new QHBoxLayout;
    row->addWidget(d.label);
    // Stretch 1 lets the text box take all spare width.
    row->addWidget(d.edit, 1);
    // Passing the dialog makes this its top layout.
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(row);
    addButtonRow(layout, {d.ok, d.cancel});
    return d;
}

}  // namespace kavo
