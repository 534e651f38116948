#pragma once
// frmImageProcess "修改和质检": checks one document page by page and corrects
// its pages: paging, image corrections on the page on show or over chosen
// pages, region edits with the mouse (crop, erase with a fill sample),
// save-and-next, undo, and the page-file commands delete, merge and split.
// Nothing in the programs opens it: a host creates it, calls InitForm with a
// document name of the batch in work and shows it.
//
// The members are implemented in one file per group:
//   frm_image_process.cpp           controls, opening, paging, keys
//   frm_image_process_pages.cpp     save and next, undo, leaving, delete, merge, split
//   frm_image_process_region.cpp    crop and erase bands, fill sample, mode switch
//   frm_image_process_commands.cpp  image commands and the run over chosen pages
#include "foundation/document/document.h"
#include "imageview/quality_check_commands.h"
#include "platform/imaging/image_control.h"
#include "platform/viewer/image_viewer.h"

#include <QList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace kavo {

namespace keys {
class KeyPreview;
}

class frmImageProcess : public QWidget {
    Q_OBJECT
public:
    explicit frmImageProcess(QWidget* parent = nullptr);
    ~frmImageProcess() override;

    // Opens the window on the document sDocName of the batch in work; False
    // (after a box) when there is no batch, the name is not usable or the
    // document cannot be read.
    bool InitForm(const QString& sDocName);
    // Cleared by InitForm; no command sets it.
    bool IsProcessSuccess = false;

    // Covers the band on Img with the fill sample.
    bool DeleteSelectBlobFromImage();

    // ---- The answers of the dialogs the commands open ----------------------
    // Each returns nothing when the operator cancels.
    struct MergeChoice {
        int iMergeType = 1;  // 1 with the next page, -1 with the previous one
        bool bUpDownMerge = true;
    };
    struct SplitChoice {
        int SplitPageNum = 2;
        int iSplitType = 1;  // 1 left-right parts, else top-bottom
    };
    std::function<std::optional<MergeChoice>(const QString& prevPath, const QString& nextPath)> askMergeSetting;
    std::function<std::optional<SplitChoice>()> askSplitNum;
    std::function<std::optional<QList<int>>(int pageCount)> askPageArea;
    std::function<std::optional<int>()> askBlobRemoval;

    // ---- Handlers ------------------------------------------------------------
    void btnPrePage_Click();
    void btnNextPage_Click();
    void txtCurPage_KeyPress(int keyAscii);
    void Form_KeyDown(int& keyCode, int shift);
    void btnSaveGotoNextPage_Click();
    void btnCancle_Click();
    void btnExit_Click();
    void btnDeletePage_Click();
    void btnMergePage_Click();
    void btnSplitPage_Click();
    void optCur_Click();
    void optDelete_Click();
    void btnChangeColor_Click();
    void opIPType_Click(int index);
    // Pointer positions in twips relative to Img.
    void Img_MouseDown(int Button, int Shift, float X, float Y);
    void Img_MouseMove(int Button, int Shift, float X, float Y);
    void Img_MouseUp(int Button, int Shift, float X, float Y);

    void btnLeft90_Click();
    void btnRight90_Click();
    void btnRotate180_Click();
    void btn1Rotate_Click();
    void btnRotate1_Click();
    void btnAddBrightness_Click();
    void btnSubBrightness_Click();
    void btnAddContrast_Click();
    void btnSubContrast_Click();
    void btnAutoDeskew_Click();
    void btnBackClear_Click();
    void btnDespeckle_Click();
    void btnBlobRemoval_Click();
    void btnLineRemoval_Click();
    void btnAddBlack_Click();
    void btnSubBlack_Click();

    // ---- State ----------------------------------------------------------------
    Document mDocument;
    int16_t mCurPage = 0;
    int16_t mTextLevel = 0;
    bool mPickSample = false;
    bool mBandStarted = false;

    // The page on show, the fill sample and the hidden controls.
    imaging::ImageViewer Img{0};
    imaging::ImageViewer ImgReplace{1};
    imaging::ImageControl ImagSF, ImgInsert, ImgMerge, ImgCrop;
    // Works through the pages of a run over chosen pages.
    imaging::ImageControl ImgWorker;

    // The fill sample file in the program folder.
    static QString sampleFile();

private:
    void buildControls();
    QPushButton* addButton(QWidget* parent, const char* name, const QString& caption);
    // Shows page p in Img (emptied on failure, with a box unless quiet);
    // True when the page loaded.
    bool ShowPage(int iPageNum, bool quiet = false);
    void UpdatePageButtons(int iPageNum);
    void updatePageCount();
    void updateCommandsEnabled();
    bool pageInRange(int p) const { return p >= 1 && p <= mDocument.PageCount(); }
    QString pagePath(int p) const;
    bool singleMode() const;
    void refit();
    // Runs op over the pages chosen in the page dialog, each corrected and
    // saved over its own file; the last one is left on show. Pages that do
    // not load, whose correction fails or whose save fails keep their files
    // and are named at the end in a box headed by `action`.
    void runOverChosenPages(const std::function<void(imaging::ImageControl&)>& op, bool hourglass,
                            const QString& action);
    // A correction in the current mode; prefix heads its failure box.
    void correction(qc::Correction c, const QString& prefix);
    void rotation(qc::Correction c);
    // Runs a clean-up on the page on show; its failure box is headed by prefix.
    bool cleanUpOnShow(const std::function<void(imaging::ImageControl&)>& op, const QString& prefix);
    bool RemoveBlobs(int iArea);
    bool RemoveLines();
    void textStep(bool darken);
    bool warnNotBitonal();
    void failureBox(const QString& prefix, const std::exception& e);

    keys::KeyPreview* preview_ = nullptr;
    QWidget* keyReceiver_ = nullptr;  // the control a key press is meant for

public:
    // Controls by their names.
    QLabel *lblDocName = nullptr, *txtDocName = nullptr, *lblPageCount = nullptr, *Label1 = nullptr;
    QLineEdit* txtCurPage = nullptr;
    QPushButton *btnPrePage = nullptr, *btnNextPage = nullptr, *btnSaveGotoNextPage = nullptr,
                *btnCancle = nullptr, *btnDeletePage = nullptr, *btnMergePage = nullptr, *btnSplitPage = nullptr,
                *btnChangeColor = nullptr, *btnExit = nullptr;
    QPushButton *btnLeft90 = nullptr, *btnRight90 = nullptr, *btnRotate180 = nullptr, *btn1Rotate = nullptr,
                *btnRotate1 = nullptr, *btnAddBrightness = nullptr, *btnSubBrightness = nullptr,
                *btnAddContrast = nullptr, *btnSubContrast = nullptr, *btnAutoDeskew = nullptr,
                *btnBackClear = nullptr, *btnDespeckle = nullptr, *btnBlobRemoval = nullptr,
                *btnLineRemoval = nullptr, *btnAddBlack = nullptr, *btnSubBlack = nullptr;
    QRadioButton* opIPType[2] = {};
    QRadioButton *optCur = nullptr, *optDelete = nullptr;
    QGroupBox *Frame1 = nullptr, *Frame2 = nullptr, *FramePageFile = nullptr, *FrameDrop = nullptr;
    QStatusBar* sBar = nullptr;
};

}  // namespace kavo
