#pragma once
// ImageView: the page view. Shows the pages of one document in up to eight
// viewers (ImgView(0)..ImgView(7)) and carries every page operation: paging
// and zoom, selection, moving, inserting, appending and deleting pages, mouse
// edits of regions, saving and undo, and the image operations on the current
// page or on chosen pages.
//
// The scan control is its host: it calls the public members below, in this
// order and with these signatures, and listens to SelectedPageNumEvent. The
// members are implemented in one file per group:
//   image_view.cpp            creation, lifecycle, properties
//   image_view_display.cpp    layouts, SelectPage, paging, page and zoom boxes, keys
//   image_view_pages.cpp      move, drop, insert, append, delete
//   image_view_toolbar.cpp    the toolbar and Rotate/Deskew/Despeckle/AutoClearBlack
//   image_view_saving.cpp     IO_SaveGotoNextPage .. IO_FlagSelectColor
//   image_view_mouse.cpp      mouse tools, bands and region edits
//   image_view_operations*.cpp  the IO_ image operations and their dialogs
//
// Every viewer holds its page as one unit: image, Tag (the page number as
// text, "" for none), SaveFileName (that page's file) and undo step.
#include "foundation/core/event_pump.h"
#include "foundation/document/document.h"
#include "platform/imaging/image_control.h"
#include "platform/viewer/image_viewer.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;

namespace kavo {
class frmEyeBall;
class GreyWhileBusy;
}

namespace kavo {

namespace pageops {
enum class PageOperation;
}

class ImageView : public QWidget {
    Q_OBJECT
public:
    using ImageViewer = imaging::ImageViewer;
    using ImageControl = imaging::ImageControl;

    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // ---- Public variables ----------------------------------------------------
    bool IsAppendAllPage = false;   // AppendPage takes every page of the file
    bool IsInsertAllPage = false;   // InsertIntoPage takes every page of the file
    bool IsSelectColor = false;     // set by IO_FlagSelectColor
    bool CanUseDeleteKey = false;   // kept for the host
    bool CanMovePage = false;       // kept for the host
    bool CanUseSpacebar = false;    // Space deletes the current page

    // ---- Public members, in the host's order -----------------------------------
    void MovePage(int16_t InsertBefore);
    void RefreshMovedPage(int16_t Index, ImageViewer& Source);
    bool DrawString(ImageControl& Img, int16_t iLeft, int16_t iTop, int16_t FontSize, const QString& sTextString);
    bool RevDeleteSelectBlobFromImage_White(ImageControl& Img, int32_t RubberBandL, int32_t RubberBandT,
                                            int32_t RubberBandW, int32_t RubberBandH);
    // A handled key comes back as 0.
    void UserControl_KeyDown(int16_t& KeyCode, int16_t Shift);
    void Refresh();
    void LoadImage(const QString& sDocName, int16_t iSelectedPageNum);
    void LoadImageForPageNum(const QString& sDocName, int16_t iLoadPageNum);
    void SelectPage(int16_t iPageNum);
    // The band area of the selected viewer (empty without a band).
    imaging::Image CopyRubberbandDib();
    int32_t ViewMode() const { return mViewMode; }
    // 1, 2, 4 or 8; other values are refused and the layout is kept.
    void setViewMode(int32_t value);
    bool AllowDrawing() const { return mAllowDrawing; }
    void setAllowDrawing(bool value);
    bool AllowShowEyeBall() const { return mAllowShowEyeBall; }
    void setAllowShowEyeBall(bool value) { mAllowShowEyeBall = value; }
    float ZoomFactor() const;
    // A zoom of 0 or below is refused.
    void setZoomFactor(float value);
    int16_t PageCount() const;
    void Terminate();
    bool InsertIntoPage(const QString& sSourceFile);
    bool AppendPage(const QString& sSourceFile);
    void RefreshAppendedPage();
    bool DeletePageNoShow();
    bool DeletePage();
    void RefreshDeletedPage();
    void ClearAll();
    void PrintImage();
    QVariant SelectedPageNum() const;
    QVariant ImageIBPP() const;
    QVariant ImageDPI_X() const;
    QVariant ImageDPI_Y() const;
    QVariant ImageWidth() const;
    QVariant ImageHeight() const;
    void Rotate(int16_t iRotateValue);
    void Deskew(bool bSave);
    void Despeckle(bool bSave);
    void AutoClearBlack(bool bSave, double sBlackRate);
    void ZoomToFit(int32_t eType);
    void NextPage();
    void PrePage();
    bool RotateAndSave() const;
    void setRotateAndSave(bool value);
    DocumentPtr Document() const;
    void IO_Rotate(int16_t iRotate, bool bBatch);
    void IO_BackClear(bool bBatch);
    void IO_Despeckle(bool bBatch);
    void IO_Deskew(bool bBatch);
    void IO_RemovalBlob(bool bBatch);
    void IO_Brightness(bool bBatch);
    void IO_Background_Color(bool bBatch);
    void IO_Background_Auto(bool bBatch);
    void IO_AdjustFont(bool bBatch);
    void IO_Remove_BW_Background(bool bBatch);
    void IO_SharpenFont(bool bBatch);
    void IO_SoftenFont(bool bBatch);
    int32_t MouseOpType() const { return mMouseOpType; }
    void setMouseOpType(int32_t value) { mMouseOpType = value; }
    int32_t ReplaceType() const { return mReplaceType; }
    void setReplaceType(int32_t value) { mReplaceType = value; }
    bool DeleteSelectBlobFromImage(ImageControl& Img, int32_t RubberBandL, int32_t RubberBandT, int32_t RubberBandW,
                                   int32_t RubberBandH);
    bool RevDeleteSelectBlobFromImage(ImageControl& Img, int32_t RubberBandL, int32_t RubberBandT,
                                      int32_t RubberBandW, int32_t RubberBandH);
    void SetSelectReplaceImage(ImageControl& Img);
    void IO_SaveGotoNextPage();
    void IO_SaveCurrentPage();
    void IO_CancleProcess();
    void IO_UndoProcess();
    void IO_FlagSelectColor();
    void IO_SplitPage();
    void IO_MergePage();
    bool IO_ModifyPage(const QString& sExeFilePath);
    void IO_ToBW(bool bBatch);
    void IO_ChangeToA3(bool bBatch);
    void IO_ChangeToA4(bool bBatch);
    void IO_Resize();
    QString SelectImageProString();
    bool IO_EditPage();

    // ---- Reading the view (hosts and tests) ------------------------------------
    ImageViewer* ImgView(int index) const;
    int16_t currentPage() const { return mCurrentPage; }
    int16_t selectedView() const { return mSelectedView; }
    bool bandInProgress() const { return mBandStarted || mBandMoved; }
    // True while a page operation (its dialog or its batch) is running.
    bool operationRunning() const { return mOperationRunning; }
    // "<application title>[ImageView]": the source of the view's log lines.
    static QString logSource();

signals:
    void SelecttedColorNumEvent();
    void SelectedPageNumEvent();
    void PageViewType(int32_t ePageViewType);

protected:
    // ---- State ---------------------------------------------------------------------
    DocumentPtr mDocument;
    int32_t mViewMode = 1;
    int16_t mCurrentPage = -1;
    int16_t mSelectedView = 0;
    bool mAllowDrawing = false;
    bool mAllowShowEyeBall = false;
    int32_t mMouseOpType = 0;
    int32_t mReplaceType = 0;
    bool mBandStarted = false;
    bool mBandMoved = false;
    bool mPageDragPending = false;
    float mDragStartX = 0;
    float mDragStartY = 0;

    // ---- Child controls --------------------------------------------------------------
    std::array<ImageViewer*, 8> mImgView{};
    QToolBar* tlPage = nullptr;
    QWidget* FrameImageView = nullptr;
    QComboBox* cboPage = nullptr;
    QString cboPageTag;  // "N" while code writes the page box
    QComboBox* cboZoom = nullptr;
    QCheckBox* chkMovePage = nullptr;
    QCheckBox* chkRotateSave = nullptr;
    QLabel* lblMsg = nullptr;
    QWidget* pageTools_ = nullptr;  // the boxes, check boxes and note of the top bar
    QToolBar* tlPageTools_ = nullptr;  // the page toolbar's second row, on a narrow view
    QList<QAction*> toolsRowActions_;  // what goes to that row, in order
    int fullBarWidth_ = 0;             // the page toolbar's width in one row
    int splitBarWidth_ = 0;            // the wider of its two rows
    QGroupBox* frameProccess = nullptr;
    QProgressBar* ProBar = nullptr;
    QLabel* lblProValue = nullptr;
    QMenu* mnuPageAction = nullptr;
    QAction* mnuRemarkerBarcode = nullptr;
    // Hidden workers of the page operations.
    ImageControl ImgControl, ImgCrop, ImgMerge, ImgInsert, ImgDelete, ImgPageCount, ImgReplace, imgTemp;

    // ---- Shared helpers of the page operations -----------------------------------
    // The selected viewer (nullptr when mSelectedView is outside 0..7).
    ImageViewer* selectedViewer() const;
    // True when the selected viewer shows mCurrentPage (its Tag names that
    // page and its SaveFileName is that page's file): only then may its image
    // be written over that page's file.
    bool selectedViewShowsCurrentPage() const;
    // The file of page p of mDocument ("" when there is none).
    QString pageFilePath(int p) const;
    // Writes the selected viewer over the current page's file through
    // SaveImageEx (atomic replace); false, and nothing written, when the
    // selected viewer does not show the current page or the write failed.
    // A page the operator did not change since it was read (or last
    // written) is not written: Saved, and the file keeps its bytes.
    // A page file that another program wrote or removed since the viewer
    // read it is not written over: the operator is told so here (the
    // result is then Refused, and the caller shows no box of its own).
    enum class PageSave { Saved, Failed, Refused };
    // why (when given) is told the cause of a failed save, for the caller's box.
    PageSave savePage(QString* why = nullptr);
    bool saveSelectedPage() { return savePage() == PageSave::Saved; }
    // Log line with the source logSource().
    void logError(const QString& message) const;
    // No page operation starts while another runs: true when this one may.
    // Use OperationScope to hold the view for the length of an operation.
    class OperationScope {
    public:
        explicit OperationScope(ImageView& view);
        ~OperationScope();
        bool entered() const { return entered_; }
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        ImageView& view_;
        bool entered_;
        std::optional<BusyWork> work_;  // keys and clicks made during the operation are dropped
    };
    // The page number a viewer's Tag or a page box text holds (0 for none).
    static int pageOfTag(const QString& text);
    // cboPage emptied and filled with "1".."PageCount".
    void fillPageBox();
    // cboPage text set to the number, guarded so its click handler ignores it.
    void setPageBoxText(int page);

    // ---- Page image operations (image_view_operations.cpp) ----------------------------
    // The frame every IO_ image operation runs in: nothing while a band is
    // drawn, the operation's own dialog, then the selected viewer in memory
    // (single mode) or the chosen page files, each written in place (batch).
    void runImageOperation(pageops::PageOperation op, bool bBatch, int16_t rotate = 0);

    // ---- Display (image_view_display.cpp) --------------------------------------------
    void SetViewType();
    void ShowOnePage(int p);
    void ShowTwoPages();
    void ShowPageGroup4(int p);
    void ShowPageGroup8(int p);
    void ShowPageGroup(int p, int n);
    void ShowBookPair(int p);
    void LoadImagePage(ImageViewer& viewer, int p);
    // Several viewers at once: the page files are read (and checked) in
    // parallel, then each viewer takes its page as LoadImagePage says.
    void LoadImagePages(const std::vector<std::pair<ImageViewer*, int>>& loads);
    void ReloadViewFromFile(ImageViewer& viewer, int p);
    void HighlightSelectedView();
    QString GetZoomText() const;
    void UserControl_Resize();
    void ClearTempImages();
    bool CheckPageNumber(int16_t iPage, bool bShowMsg);
    void ShowPageMenu(int Button, int Shift, float X, float Y);
    // Opens the magnifier window once (owned by the view) when
    // AllowShowEyeBall is set and hands it the image; nothing calls it.
    void ShowEyeBall(imaging::Image& handle);
    QPointer<frmEyeBall> mEyeBall;

    // ---- Handlers ----------------------------------------------------------------------
    void tlPage_ButtonClick(QAction* button);
    void cboPage_Click();
    void cboPage_KeyDown(int KeyCode, int Shift);
    void cboZoom_Click();
    void cboZoom_KeyDown(int KeyCode, int Shift);
    void ImgView_Click(int Index);
    void ImgView_MouseDown(int Index, int Button, int Shift, float X, float Y);
    void ImgView_MouseMove(int Index, int Button, int Shift, float X, float Y);
    void ImgView_MouseUp(int Index, int Button, int Shift, float X, float Y);
    void ImgView_DragDrop(int Index, ImageViewer* Source);
    // Starts the page drag of a viewer; a test host may carry it out itself.
    virtual void beginPageDrag(ImageViewer& viewer);

    void resizeEvent(QResizeEvent* event) override;
    QSize minimumSizeHint() const override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildToolbar();
    // Places the page and zoom boxes beside the page toolbar or below it.
    void arrangeTopBar();
    // Moves the mouse tools and the layouts to the second bar (true) or back.
    void splitToolbar(bool split);
    // The toolbar is enabled while a document is loaded and no long work runs.
    void setToolbarEnabled(bool enabled);
    void applyToolbarEnabled();
    bool toolbarWanted_ = false;
    bool workRunning_ = false;
    std::unique_ptr<BusyWorkWatch> busyWatch_;
    // The page and zoom boxes and the two check boxes are grey for the
    // length of long work too.
    std::unique_ptr<GreyWhileBusy> greyTools_;
    void measureToolbar();
    QAction* toolButton(const QString& key) const;
    void applyRegionEdit(ImageViewer& viewer, const QRect& band);
    void fillMargin(ImageViewer& viewer, const QRect& band, int strip);
    bool mOperationRunning = false;
};

}  // namespace kavo
