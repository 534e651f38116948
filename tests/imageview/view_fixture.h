#pragma once
// The test host of the page view: a temporary batch with documents whose
// page files are real TIFF pages (page k of a document is 100 + k pixels
// wide, so a viewer's width tells which page it shows), and an ImageView
// driven through its public members as the scan control drives it.
#include "foundation/images_fixture.h"

#include "imageview/image_view.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QToolBar>

#include <memory>

namespace kavo::test {

// Opens the protected handlers to the tests; a page drag is recorded
// instead of running the platform's drag loop.
class TestView : public ImageView {
public:
    using ImageView::cboPage;
    using ImageView::cboZoom;
    using ImageView::chkMovePage;
    using ImageView::chkRotateSave;
    using ImageView::ImgMerge;
    using ImageView::ImgView_Click;
    using ImageView::ImgView_DragDrop;
    using ImageView::ImgView_MouseDown;
    using ImageView::ImgView_MouseMove;
    using ImageView::ImgView_MouseUp;
    using ImageView::mBandMoved;
    using ImageView::mBandStarted;
    using ImageView::tlPage;
    using ImageView::tlPage_ButtonClick;

    QAction* button(const QString& key) const { return tlPage->findChild<QAction*>(key); }
    void beginPageDrag(ImageViewer& viewer) override { dragged = &viewer; }
    ImageViewer* dragged = nullptr;
};

class ViewFixture : public ImagesFixture {
protected:
    void SetUp() override
    {
        ImagesFixture::SetUp();
        view = std::make_unique<TestView>();
        view->resize(1000, 700);
        view->show();
        QObject::connect(view.get(), &ImageView::SelectedPageNumEvent, [this] { ++selectedEvents; });
    }
    void TearDown() override
    {
        view.reset();
        ImagesFixture::TearDown();
    }

    // A document "D" of n pages, page k being 100 + k pixels wide.
    QStringList makeDoc(int n, const QString& doc = QStringLiteral("D"))
    {
        std::vector<int> widths;
        for (int k = 1; k <= n; ++k) widths.push_back(100 + k);
        return makeDocument(doc, widths);
    }
    // Opens a document of n pages in the layout at page p.
    void open(int n, int mode = 1, int p = 1)
    {
        makeDoc(n);
        view->LoadImage(QStringLiteral("D"), 1);
        if (mode != 1) view->setViewMode(mode);
        view->SelectPage(int16_t(p));
    }
    // The page a viewer shows, by its width (0 for none).
    int shown(int viewer) const
    {
        const auto* v = view->ImgView(viewer);
        return v->hasImage() ? v->PixelWidth() - 100 : 0;
    }
    // A document of one page holding the image, opened in the one-page layout.
    void openImage(const imaging::Image& image, const QString& doc = QStringLiteral("R"))
    {
        Document d;
        EXPECT_TRUE(d.CreateDocument(doc));
        QDir().mkpath(GetDocumentFolder(doc));
        const QString name = GeneratePageName(GetDocumentFolder(doc));
        imaging::SaveSettings s;
        s.fileName = GetPageImagePath(doc, name);
        s.tiffCompression = image.bitsPerPixel() == 1 ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffLzw;
        EXPECT_EQ(imaging::saveImageFile(image, s), 0);
        EXPECT_TRUE(d.AddPage(name));
        EXPECT_TRUE(d.SaveDocument());
        view->LoadImage(doc, 1);
    }
    // A page of w x h at 300 dpi in one colour (packed, red in the low byte).
    static imaging::Image plainPage(int w, int h, int bitsPerPixel, uint32_t color)
    {
        imaging::Image img = imaging::Image::blank(w, h, bitsPerPixel, color);
        img.setResolution(300, 300);
        return img;
    }
    // Pages of Doc.dat, by their widths.
    std::vector<int> docPages(const QString& doc = QStringLiteral("D")) const
    {
        std::vector<int> out;
        for (int w : widthsOf(doc)) out.push_back(w < 0 ? -1 : w - 100);
        return out;
    }

    std::unique_ptr<TestView> view;
    int selectedEvents = 0;
};

}  // namespace kavo::test
