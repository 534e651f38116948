#include "workflow/frm_check_split.h"

#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "foundation/widgets/window_fit.h"
#include "platform/imaging/image_control.h"
#include "workflow/split_stack.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <leptonica/allheaders.h>

namespace kavo {
namespace {

// The page file as a picture of the given width (the view's width, as a
// fit-to-width does); null when it cannot be read.
QPixmap pageAtWidth(const QString& file, int width)
{
    imaging::ImageControl control;
    control.setImageFile(file);
    PIX* pix = control.hasImage() ? control.Picture().pix() : nullptr;
    if (!pix) return {};
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMemPng(&data, &size, pix, 0.0f) != 0 || !data) return {};
    QImage image;
    image.loadFromData(data, int(size), "PNG");
    lept_free(data);
    if (image.isNull()) return {};
    return QPixmap::fromImage(image.scaledToWidth(std::max(width, 16), Qt::SmoothTransformation));
}

}  // namespace

frmCheckSplit::frmCheckSplit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCheckSplit"));
    setWindowTitle(QStringLiteral("拆件检查"));
    showModal = [](QDialog& d) { d.exec(); };
    auto* grid = new QGridLayout(this);
    for (int k = 0; k < kFrames; ++k) {
        // A frame that gets no sample keeps this caption.
        Frame1[k] = new QGroupBox(QStringLiteral("未抽样"), this);
        Frame1[k]->setObjectName(QStringLiteral("Frame1_%1").arg(k));
        ImagXpress1[k] = new QLabel(Frame1[k]);
        ImagXpress1[k]->setObjectName(QStringLiteral("ImagXpress1_%1").arg(k));
        ImagXpress1[k]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        ImagXpress1[k]->setMinimumSize(160, 100);
        auto* inner = new QVBoxLayout(Frame1[k]);
        inner->addWidget(ImagXpress1[k]);
        grid->addWidget(Frame1[k], k / 2, k % 2);  // five rows of two, read row by row
    }
    // As large as the screen allows, so that no row lies below its edge.
    fitToScreen(*this, QSize(900, 1000));
}

void frmCheckSplit::InitForm(const QString& sDocName, const WorkspaceEntries& lstView)
{
    try {
        Document doc;
        if (!doc.LoadDocument(sDocName, false) || doc.PageCount() == 0) {
            msgBox(QStringLiteral("加载档案数据失败，分件失败"), MsgButtons::Ok, MsgIcon::Critical,
                   QStringLiteral("提醒"));
            return;
        }
        {
            WaitCursor wait;
            // A page fills the width of its frame (two frames side by side).
            const int pictureWidth = std::max(160, width() / 2 - 50);
            int k = 0;
            for (const SplitSample& s : SplitPreviewSamples(lstView)) {
                Frame1[k]->setTitle(lstView[size_t(s.entry)].name + QStringLiteral("  未分件前页码：") +
                                    QString::number(s.from));
                const QString page = doc.GetPage(s.from);
                const QPixmap picture =
                    page.isEmpty() ? QPixmap() : pageAtWidth(GetPageImagePath(doc.DocName(), page), pictureWidth);
                if (picture.isNull())
                    ImagXpress1[k]->setText(QStringLiteral("（没有第%1页）").arg(s.from));
                else
                    ImagXpress1[k]->setPixmap(picture);
                ++k;
            }
        }
        showModal(*this);
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("档案分件时出错[错误-") + QString::fromUtf8(e.what()) + u']', MsgButtons::Ok,
               MsgIcon::None, QStringLiteral("提醒"));
    }
}

}  // namespace kavo
