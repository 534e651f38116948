#pragma once
// frmCheckSplit "拆件检查": before the split, shows on which page of the
// unsplit stack up to ten sampled entries would start, so the operator sees
// whether the catalogue's page counts fit the stack. Changes nothing on disk.
#include "workflow/workspace_entry.h"

#include <QDialog>
#include <array>
#include <functional>

class QGroupBox;
class QLabel;

namespace kavo {

class frmCheckSplit : public QDialog {
    Q_OBJECT
public:
    static constexpr int kFrames = 10;

    explicit frmCheckSplit(QWidget* parent = nullptr);

    // Fills the preview from document sDocName (the first entry's) and the
    // entries, then shows it modally; a document that cannot be loaded is
    // reported and nothing is shown.
    void InitForm(const QString& sDocName, const WorkspaceEntries& lstView);

    // How the filled preview is shown (exec() in the program).
    std::function<void(QDialog&)> showModal;

    std::array<QGroupBox*, kFrames> Frame1{};
    std::array<QLabel*, kFrames> ImagXpress1{};
};

}  // namespace kavo
