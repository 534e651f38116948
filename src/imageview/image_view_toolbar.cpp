// ImageView: the page toolbar and the view-level image commands.
#include "imageview/image_view.h"

#include "foundation/core/failure_report.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/widgets/action_icons.h"

#include <QAction>
#include <QCheckBox>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QToolBar>

namespace kavo {
namespace {

struct ButtonDef {
    const char* key;
    const char* tip;    // "" for none
    const char* theme;  // the desktop theme's name of the picture; "" for ours alone
    Picture picture;
    int group;  // 0 push button, 1 mouse tool, 2 layout
    // What the button does, in the operator's words: the name a screen reader
    // says, and the tooltip of a button without one of its own. The key stays
    // the button's object name, by which the handler and the tests find it.
    const char* caption;
};

// The mouse zoom tools carry the tooltip of what a click with them does:
// tool 1 (opZoomIn) zooms in, tool 2 (opZoomOut) zooms out.
const ButtonDef kButtons[] = {
    {"PrePage", "前一页", "go-previous", Picture::PreviousPage, 0, "前一页"},
    {"NextPage", "下一页", "go-next", Picture::NextPage, 0, "下一页"},
    {"ZoomIn", "放大", "zoom-in", Picture::ZoomIn, 0, "放大"},
    {"ZoomOut", "缩小", "zoom-out", Picture::ZoomOut, 0, "缩小"},
    {"FitToWidth", "最佳宽度显示", "zoom-fit-width", Picture::FitWidth, 0, "最佳宽度显示"},
    {"FitToALL", "最佳显示", "zoom-fit-best", Picture::FitPage, 0, "最佳显示"},
    {"Left90", "向左旋转90度", "object-rotate-left", Picture::TurnLeft, 0, "向左旋转90度"},
    {"Right90", "向右旋转90度", "object-rotate-right", Picture::TurnRight, 0, "向右旋转90度"},
    {"opNone", "鼠标操作", "", Picture::Pointer, 1, "鼠标操作"},
    {"opHand", "手动移动影像", "", Picture::Hand, 1, "手动移动影像"},
    {"opSelectEyeBall", "鼠标按下时，放大区域", "", Picture::Magnifier, 1, "放大镜"},
    {"opZoomIn", "放大操作", "", Picture::ZoomInTool, 1, "放大操作"},
    {"opZoomOut", "缩少操作", "", Picture::ZoomOutTool, 1, "缩小操作"},
    {"opZoomRect", "选择区域放大", "", Picture::ZoomAreaTool, 1, "选择区域放大"},
    {"OnePageView", "单页显示文档", "", Picture::OnePage, 2, "单页显示文档"},
    {"TwoPageView", "双页显示文档", "", Picture::TwoPages, 2, "双页显示文档"},
    {"FourPageView", "", "", Picture::FourPages, 2, "四页显示文档"},
    {"EightPageView", "", "", Picture::EightPages, 2, "八页显示文档"},
};

int mouseToolOf(const QString& key)
{
    static const QHash<QString, int> tools = {{"opNone", 0},  {"opZoomIn", 1}, {"opZoomOut", 2},
                                              {"opZoomRect", 3}, {"opHand", 4},   {"opSelectEyeBall", 5}};
    return tools.value(key, -1);
}

}  // namespace

void ImageView::buildToolbar()
{
    tlPage = new QToolBar(this);
    tlPage->setObjectName(QStringLiteral("tlPage"));
    tlPage->setIconSize(QSize(16, 16));
    int group = 0;
    for (const ButtonDef& b : kButtons) {
        if (b.group != group) {
            QAction* separator = tlPage->addSeparator();
            if (group == 0) toolsRowActions_ << separator;
            group = b.group;
        }
        QAction* a = tlPage->addAction(actionIcon(b.theme, b.picture), QString::fromUtf8(b.caption));
        a->setObjectName(QString::fromUtf8(b.key));
        a->setToolTip(QString::fromUtf8(b.tip));  // none: the caption
        a->setCheckable(b.group != 0);
        a->setProperty("group", b.group);
        if (b.group != 0) toolsRowActions_ << a;
    }
    connect(tlPage, &QToolBar::actionTriggered, this, &ImageView::tlPage_ButtonClick);
    // A second bar for the mouse tools and the layouts where the view is too
    // narrow for one bar; the actions stay the page toolbar's own.
    tlPageTools_ = new QToolBar(this);
    tlPageTools_->setObjectName(QStringLiteral("tlPageTools"));
    tlPageTools_->setIconSize(tlPage->iconSize());
    tlPageTools_->setVisible(false);
    connect(tlPageTools_, &QToolBar::actionTriggered, this, &ImageView::tlPage_ButtonClick);
}

void ImageView::setToolbarEnabled(bool enabled)
{
    toolbarWanted_ = enabled;
    applyToolbarEnabled();
}

void ImageView::applyToolbarEnabled()
{
    // Grey for the length of long work, whoever runs it: its buttons do nothing meanwhile.
    const bool enabled = toolbarWanted_ && !workRunning_;
    tlPage->setEnabled(enabled);
    tlPageTools_->setEnabled(enabled);
}

void ImageView::splitToolbar(bool split)
{
    if (split == tlPageTools_->isVisibleTo(this)) return;
    for (QAction* a : toolsRowActions_) {
        (split ? tlPage : tlPageTools_)->removeAction(a);
        if (split ? a->isSeparator() : false) continue;  // no separator opens the second bar
        (split ? tlPageTools_ : tlPage)->addAction(a);
    }
    tlPageTools_->setVisible(split);
}

QAction* ImageView::toolButton(const QString& key) const
{
    return tlPage->findChild<QAction*>(key, Qt::FindDirectChildrenOnly);
}

void ImageView::tlPage_ButtonClick(QAction* button)
{
    if (!button) return;
    const QString key = button->objectName();
    ImageViewer* v = selectedViewer();
    if (!v) return;
    try {
        if (key == QLatin1String("PrePage")) {
            PrePage();
        } else if (key == QLatin1String("NextPage")) {
            NextPage();
        } else if (key == QLatin1String("ZoomIn")) {
            v->setViewZoom(v->ViewZoom() * 4.0 / 3.0);
            cboZoom->setEditText(GetZoomText());
        } else if (key == QLatin1String("ZoomOut")) {
            v->setViewZoom(v->ViewZoom() * 3.0 / 4.0);
            cboZoom->setEditText(GetZoomText());
        } else if (key == QLatin1String("FitToWidth")) {
            v->FitToWindow(0);
            cboZoom->setEditText(GetZoomText());
        } else if (key == QLatin1String("FitToALL")) {
            v->FitToWindow(2);
            cboZoom->setEditText(GetZoomText());
        } else if (key == QLatin1String("Left90") || key == QLatin1String("Right90")) {
            if (bandInProgress() || operationRunning()) return;
            v->RotateBy(key == QLatin1String("Left90") ? 90.0 : -90.0);
            v->FitToWindow(2);
            // A ticked save box promises the page file: a save that fails is told.
            QString why;
            if (chkRotateSave->isChecked() && savePage(&why) == PageSave::Failed)
                msgBox(withCause(QStringLiteral("保存失败，请重试!"), why), MsgButtons::Ok, MsgIcon::Critical,
                       QStringLiteral("提醒"));
        } else if (const int tool = mouseToolOf(key); tool >= 0) {
            for (QAction* a : tlPage->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
                if (a != button && a->property("group").toInt() == 1) a->setChecked(false);
            for (ImageViewer* viewer : mImgView) viewer->SetMouseTool(tool, 1, 0);
        } else if (key == QLatin1String("OnePageView")) {
            setViewMode(1);
            for (const char* other : {"TwoPageView", "FourPageView", "EightPageView"})
                toolButton(QString::fromUtf8(other))->setChecked(false);
        } else if (key == QLatin1String("TwoPageView") || key == QLatin1String("FourPageView") ||
                   key == QLatin1String("EightPageView")) {
            if (button->isChecked()) {
                setViewMode(key == QLatin1String("TwoPageView") ? 2 : key == QLatin1String("FourPageView") ? 4 : 8);
                for (const char* other : {"OnePageView", "TwoPageView", "FourPageView", "EightPageView"})
                    if (key != QLatin1String(other)) toolButton(QString::fromUtf8(other))->setChecked(false);
            } else {
                setViewMode(1);
            }
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("tlPage_ButtonClick-Err:") + QString::fromUtf8(e.what()));
    }
}

void ImageView::Rotate(int16_t iRotateValue)
{
    if (ImageViewer* v = selectedViewer()) v->RotateBy(double(iRotateValue));
}

void ImageView::Deskew(bool bSave)
{
    ImageViewer* v = selectedViewer();
    if (!v) return;
    v->StraightenImage(0);
    if (bSave) saveSelectedPage();
}

void ImageView::Despeckle(bool bSave)
{
    ImageViewer* v = selectedViewer();
    if (!v) return;
    v->RemoveSpecks();
    if (bSave) saveSelectedPage();
}

void ImageView::AutoClearBlack(bool bSave, double sBlackRate)
{
    ImageViewer* v = selectedViewer();
    if (!v) return;
    v->RemoveBlackBorder(float(sBlackRate), 2);
    if (bSave) saveSelectedPage();
}

}  // namespace kavo
