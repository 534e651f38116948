#pragma once
// ImageViewer: a visible imaging control. It is an ImageControl (the image,
// its save settings, paste area and undo step) painted in a widget, with the
// viewing operations the page windows call: fit, zoom, the selection band in
// image pixels, the mouse tools, and the page number it shows (Tag).
//
// The display works from a copy of the page reduced to the screen: the copy
// is made at the zoom shown (never larger than the page), JPEG data is
// decoded straight at 1/2, 1/4 or 1/8 scale when that is enough, and a page
// shown larger than its own size is painted from the visible part alone. So
// a viewer holding an undecoded page keeps only the compressed data and a
// screen-sized copy. The copy of such a page can be started on the thread
// pool (startDisplay) and is then given up if the viewer shows another page,
// another size or nothing before it was painted.
//
// Mouse positions reach the owner in twips relative to the viewer (1440 per
// inch at the screen's logical resolution), as the page windows expect.
#include "platform/imaging/image_control.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QThreadPool;

namespace kavo::imaging {

class DisplayJob;

class ImageViewer : public QWidget, public ImageControl {
    Q_OBJECT
public:
    explicit ImageViewer(int index = 0, QWidget* parent = nullptr);
    ~ImageViewer() override;

    // Position of this viewer in its owner's array of viewers.
    int Index() const { return index_; }
    // The number of the page shown, as text; "" when it shows no page.
    QString Tag;

    // ---- Viewing ---------------------------------------------------------
    // 0 fits the width, 1 the height, 2 the whole page. The fit is kept when
    // the viewer is resized, until a zoom is set.
    void FitToWindow(int kind);
    // Display zoom: 1 shows one image pixel on one screen pixel. A value of
    // 0 or below, or not finite, is refused (nothing changes).
    double ViewZoom() const { return zoom_; }
    void setViewZoom(double zoom);

    // Turns like ImageControl::RotateBy, but the uncovered corners are always
    // white: a viewer's BackColor is its highlight, not a page colour.
    void RotateBy(double degrees);

    // Selection band. x, y are widget pixels; the band is kept in image
    // pixels. `on` False switches it off; Rubberband* then report 0.
    void StartRubberBand(bool on, int x, int y, bool multiple);
    void UpdateRubberBand(int x, int y);
    bool RubberBandOn() const { return bandOn_; }
    // The band in image pixels, clipped to the image on all four sides.
    int RubberBandLeft() const { return band().left(); }
    int RubberBandTop() const { return band().top(); }
    int RubberBandWidth() const { return band().width(); }
    int RubberBandHeight() const { return band().height(); }
    QRect band() const;
    // A copy of the image inside the band (empty without a band).
    Image RubberBandDIB() const;

    // Mouse tools: 0 none, 1 zoom in on a click, 2 zoom out on a click,
    // 3 zoom to a dragged rectangle, 4 move the page with the hand, 5 magnify
    // round the pointer while the button is down. `button` and `flag` are
    // accepted as passed.
    void SetMouseTool(int tool, int button, int flag);
    int MouseTool() const { return mouseTool_; }
    // Switches one of the control's own tools (0..15) on or off; the owner
    // reads them back, the viewer only keeps them.
    void EnableTool(int tool, bool enabled);
    bool ToolEnabled(int tool) const;

    // ---- Mapping ---------------------------------------------------------
    // Widget pixel <-> image pixel at the present zoom and scroll position.
    QPointF widgetToImage(QPointF widgetPos) const;
    QPointF imageToWidget(QPointF imagePos) const;
    // Twips per screen pixel (15 at 96 dpi).
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;
    // Moves the shown part so that this image point is at the widget's top left.
    void scrollToImage(QPointF imagePos);

    // ---- The page as one unit --------------------------------------------
    // Exchanges image, Tag, SaveFileName and undo step with another viewer.
    void swapUnit(ImageViewer& other);
    // Takes a copy of another viewer's image, its SaveFileName and whether
    // it was edited (the undo step is dropped), and fits the whole page.
    void copyPageFrom(const ImageViewer& other);
    // Empties the viewer: image unloaded, Tag "", SaveFileName "".
    void clearPage();

    // Bytes held for the display (the screen copy), for the benchmarks.
    size_t displayBytes() const;
    // Bytes held for the page in all: the image (its compressed data while
    // it is not decoded, else its pixels), the undo step and the screen copy.
    size_t heldBytes() const;
    // Starts making the screen copy of a page not yet decoded on the thread
    // pool, when the viewer is shown at below full size; the paint takes the
    // copy (waiting for it if it is under way). Other pages are left to the
    // paint.
    void startDisplay();
    // The zoom at which a viewer of `area` shows a whole page of `page`
    // pixels (FitToWindow(2)).
    static double wholePageZoom(QSize area, QSize page);
    // Takes a screen copy made ahead (checkWithDisplayCopy) for the page the
    // viewer now holds, made for display at `scale`; ignored when the viewer
    // shows the page at a scale that needs another copy.
    void adoptDisplayCopy(QImage copy, double scale);
    // Gives up the screen copy, whose memory the copy of the next page shown
    // can be written over (checkWithDisplayCopy).
    QImage takeDisplayMemory();
    // Makes the screen copies of several viewers at once: pages not yet
    // decoded are started on the thread pool (startDisplay); the others are
    // made now, each on its own thread (the viewers hold separate images).
    static void prepareDisplays(const QList<ImageViewer*>& viewers);
    // Screen copies counted over the process, for tests and benchmarks:
    // decodes begun, and copies that reached a viewer.
    struct DisplayCounts {
        long long begun = 0, shown = 0;
    };
    static DisplayCounts displayCounts();
    // The threads screen copies are made on (a pool of their own).
    static QThreadPool& displayPool();
    // Starts a page drag of this viewer (owner's page-drag mode). In tests
    // the owner may replace how a drag is carried out.
    void startPageDrag();

signals:
    // Button: 1 left, 2 right, 4 middle; Shift: 1 Shift, 2 Ctrl, 4 Alt;
    // x, y in twips relative to the viewer.
    void mouseDown(int index, int button, int shift, float x, float y);
    void mouseMove(int index, int button, int shift, float x, float y);
    void mouseUp(int index, int button, int shift, float x, float y);
    void clicked(int index);
    // A page drag of `source` was dropped on this viewer.
    void pageDropped(int index, kavo::imaging::ImageViewer* source);
    // The viewer changed its zoom by itself: the kept fit after a resize, a
    // load or FitToWindow, or a click of a mouse zoom tool (not setViewZoom).
    void zoomChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A hidden viewer shows no page: its copy under way is given up.
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Scrolls a page larger than the viewer (Shift: sideways).
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void imageChanged();
    void refit();
    void clampScroll();
    QPointF pageOrigin() const;  // widget position of image pixel (0, 0)
    const QImage& displayCopy() const;
    void dropDisplayJob() const;
    QImage visiblePart(const QRect& imageRect) const;
    QPointF toTwips(QPointF widgetPos) const;

    int index_ = 0;
    double zoom_ = 1.0;
    int fitKind_ = 2;  // -1: a zoom was set, no fit kept
    QPointF scroll_;   // image pixel at the widget's top left when the page is larger
    bool bandOn_ = false;
    QPointF bandStart_, bandEnd_;  // image pixels
    int mouseTool_ = 0;
    std::array<bool, 16> tools_{};
    // Screen copy of the whole page reduced by displayFactor_; rebuilt lazily.
    mutable QImage display_;
    mutable int displayFactor_ = 0;
    mutable bool displayValid_ = false;
    // The copy was made ahead and has not been painted yet.
    mutable bool displayAhead_ = false;
    // The screen copy being made on the thread pool, if any.
    mutable std::shared_ptr<DisplayJob> job_;
    // Where the screen copy is drawn: the part of the page on screen and the
    // part of the copy drawn there.
    struct Placement {
        QRectF shown, source;
        bool operator==(const Placement&) const = default;
    };
    Placement placement(const QImage& copy) const;
    // The screen copy drawn at its place, scaled, made ahead for the viewers
    // of a group on the pool's threads (the paint then only copies it): a
    // transparent picture of the viewer's size, for the copy `screenOf_`
    // (cacheKey) at `screenAt_`.
    void makeScreenPicture();
    // Runs work for each viewer, on the pool's threads and this one.
    static void together(const QList<ImageViewer*>& viewers, const std::function<void(ImageViewer*)>& work);
    QImage screen_;
    qint64 screenOf_ = 0;
    Placement screenAt_;
    // Hand tool, zoom rectangle and magnifier.
    bool pressed_ = false;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    QPointF pressPos_, lastPos_;
};

// The power-of-two reduction (1, 2, 4, 8 or 16) of the screen copy for a
// display scale: the largest that still keeps at least that scale.
int displayReduction(double scale);
// A reduced copy of an image for display at displayReduction(scale): 1-bit
// pages are reduced to grey, JPEG data not yet decoded is reduced by libjpeg
// while it decodes. The painter scales the copy the rest of the way.
QImage displayImage(const Image& image, double scale, QImage reuse = QImage());
// Checks the data of a page loaded without its check (DataCheck::ByCaller)
// as loading would, and makes its screen copy for `scale` on the way when
// the copy is reduced: one strict decode does both (JPEG reduced while it
// decodes, any warning of the decoder damage; G4 reduced row by row as
// libtiff's strict decode gives the rows). Returns ImagErr::Ok or the check's error; `copy`
// is null when no copy was made (the paint makes it then). A `copy` passed in
// is memory the new copy is written over when it has the size (a flip from a
// page of the same size faults no fresh memory in).
int checkWithDisplayCopy(const Image& page, double scale, QImage& copy);
// The image pixels of a rectangle (clipped) as a QImage, at full size.
QImage imageRegion(const Image& image, const QRect& rect);

}  // namespace kavo::imaging
