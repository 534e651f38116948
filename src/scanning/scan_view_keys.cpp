// ScanView's keyboard shortcuts and the page move that asks for its target.
#include "scanning/frm_input.h"
#include "scanning/scan_shortcuts.h"
#include "scanning/scan_view.h"

#include "foundation/core/numbers.h"
#include "platform/keys/key_translation.h"

#include <QPushButton>

#include <cmath>

namespace kavo {

namespace {

// A letter with its single-page button and the button that Ctrl gives.
struct LetterKey {
    // Index into the scan shortcut table; scanShortcut turns it into the letter currently assigned
    // to it.
    int letter;
    // Object name handed to operationButton_Click when Ctrl is not held.
    const char* plain;
    // Name used with Ctrl held; where it equals the plain name, Ctrl makes no difference to that
    // key.
    const char* withCtrl;
};

// In the order the keys are tested; the first match wins.
const LetterKey kLetterKeys[] = {
    {ShortcutLeft90, "btnLeft90", "btnB_Left90"},
    {ShortcutRight90, "btnRight90", "btnB_Right90"},
    {ShortcutRotate180, "btnRotate180", "btnB_Rotate180"},
    {Shortcut1Rotate, "btn1Rotate", "btnB_1Rotate"},
    {ShortcutRotate1, "btnRotate1", "btnB_Rotate1"},
    {ShortcutBackClear, "btnBackClear", "btnB_BackClear"},
    {ShortcutDespeckle, "btnDespeckle", "btnB_Despeckle"},
    {ShortcutAutoDeskew, "btnAutoDeskew", "btnB_AutoDeskew"},
    {ShortcutBlobRemoval, "btnBlobRemoval", "btnB_BlobRemoval"},
    {ShortcutAddBrightness, "btnAddBrightness", "btnB_AddBrightness"},
    {ShortcutBackground, "btnBackground", "btnB_Background"},
    {ShortcutBackgroundAuto, "btnBackground2", "btnBackground2"},
    {ShortcutFont, "btnFont", "btnB_Font"},
    {ShortcutResize, "btnResize", "btnResize"},
    {ShortcutResizeA4, "btnResizeA4", "btnB_ResizeA4"},
    {ShortcutResizeA3, "btnResizeA3", "btnB_ResizeA3"},
    {ShortcutConverToBW, "btnConverToBW", "btnConverToBW"},
};

}  // namespace

// True while a scan type is set (nonzero) or the page view is running an operation; the key
// handler, the operation buttons, save and MovePage all do nothing then.
bool ScanView::busy() const { return ScaningType() != 0 || ImageView1->operationRunning(); }

// Keys are tested in a fixed order: move-page, the scan function keys, the letter table, S, Space,
// cancel. The first match acts and sets KeyCode to 0 so the key counts as consumed. A key nothing
// matches goes on, unchanged, to the page view's own handler.
void ScanView::UserControl_KeyDown(int16_t& KeyCode, int16_t& Shift)
{
    const int code = KeyCode;
    // Shift must equal the Ctrl mask exactly: with Shift or Alt also held, ctrl is false and a
    // letter picks the plain button.
    const bool ctrl = Shift == keys::kCtrlMask;
    const auto letter = [code](int which) { return letterMatches(scanShortcut(which), code); };

    // Tested first, so if the move-page letter equals a table letter, the table entry never fires.
    if (letter(ShortcutMovePage)) {
        MovePage();
        KeyCode = 0;
        return;
    }
    // The scan keys act through their buttons' handlers, which run only while
    // their button is enabled; with the scan panel hidden the key does nothing.
    using Click = void (ScanView::*)();
    // Codes offset from kVkF1 by 1, 2, 4, 5, 6 and 7, each bound to a scan handler through a
    // member pointer.
    const struct {
        int code;
        Click click;
    } scanKeys[] = {
        {keys::kVkF1 + 1, &ScanView::btnScanNewDoc_Click},       {keys::kVkF1 + 2, &ScanView::btnScanAppendPage_Click},
        {keys::kVkF1 + 4, &ScanView::btnScanInsertPage_Click},   {keys::kVkF1 + 5, &ScanView::btnDoubleScanNewDoc_Click},
        {keys::kVkF1 + 6, &ScanView::btnDoubleScanAppendPage_Click},
        {keys::kVkF1 + 7, &ScanView::btnDoubleScanInsertPage_Click},
    };
    for (const auto& k : scanKeys) {
        if (code != k.code) continue;
        if (ShowScan_面板() && !busy()) (this->*k.click)();
        // A matching scan key is consumed even when it does nothing, so it never reaches the page
        // view.
        KeyCode = 0;
        return;
    }
    // Walked in table order; when two entries share a letter, only the earlier one ever fires.
    for (const LetterKey& k : kLetterKeys) {
        if (!letter(k.letter)) continue;
        // Goes through the same path as a mouse click, so the busy and external-editing checks
        // there apply to keys too.
        operationButton_Click(QLatin1String(ctrl ? k.withCtrl : k.plain));
        KeyCode = 0;
        return;
    }
    // S is consumed with or without Ctrl, but only Ctrl+S saves; a table entry whose letter is S
    // is tested first and wins.
    if (code == 'S' || code == 's') {  // 115 is also F4
        if (ctrl) SaveCurrentPageCommand();
        KeyCode = 0;
        return;
    }
    if (code == keys::kVkSpace) {
        operationButton_Click(QStringLiteral("btnSaveGotoNextPage"));
        KeyCode = 0;
        return;
    }
    // Tested after the table, so a table letter equal to the cancel letter takes the key.
    if (letter(ShortcutCancle)) {
        operationButton_Click(QStringLiteral("btnCancle"));
        KeyCode = 0;
        return;
    }
    ImageView1->UserControl_KeyDown(KeyCode, Shift);
}

void ScanView::MovePage()
{
    if (busy()) return;
    frmInput input(this);
    input.InitForm(QStringLiteral("移动页"), QStringLiteral("请输入要插入到的页码"), false, false, true);
    if (input.sName.isEmpty()) return;
    const double number = leadingNumber(input.sName);
    // Magnitudes of 1e9 or more skip rounding and become one past kInt16Max, so the check below
    // rejects them; 5e12, for example, becomes kInt16Max + 1.
    const long long target = std::abs(number) < 1e9 ? roundHalfEven(number) : kInt16Max + 1LL;
    // An out-of-range page number is only logged; no page moves.
    if (!fitsInt16(target)) {
        logError(QStringLiteral("MovePage-Err:溢出"));
        return;
    }
    ImageView1->MovePage(int16_t(target));
}

}  // namespace kavo
