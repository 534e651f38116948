// FrmScanMain: the toolbar's buttons and how they are laid out on the
// window's width, so that every button keeps its caption.
#include "foundation/widgets/action_icons.h"
#include "workflow/frm_scan_main.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QResizeEvent>
#include <QToolBar>

namespace kavo {

namespace {

// The toolbar's buttons, left to right; a group after a separator starts with `newGroup`.
struct ToolbarButton {
    const char* key;
    const char* caption;
    const char* tip;    // empty: the caption
    const char* theme;  // the desktop theme's name of the picture; "" for ours alone
    Picture picture;
    bool toggle;
    bool newGroup;
};

const ToolbarButton kToolbarButtons[] = {
    {"ScanDocument", "扫描面板", "显示扫描面板", "scanner", Picture::ScanPanel, true, false},
    {"IO", "修图面板", "显示修图面板", "applications-graphics", Picture::ImagePanel, true, false},
    {"CommitBatch", "扫描完成", "完成档案扫描工序", "dialog-ok-apply", Picture::Finish, false, true},
    {"Remark", "备注", "文档包备注", "document-edit", Picture::Remark, false, false},
    {"DeleteBatch", "删除档案包", "删除档案包", "edit-delete", Picture::DeleteBatch, false, false},
    {"ImportFolder", "导入文件夹", "导入文件夹中的图像文件，生成一个档案", "", Picture::ImportFolder, false, true},
    {"ImportDocument", "导入目录页", "导入本地图像到目录中", "document-import", Picture::ImportPages, false, false},
    {"DeleteDocument", "清除目录页", "清除目录下所有图像页", "edit-clear", Picture::ClearPages, false, false},
    {"SplitDocument", "目录拆件", "根据卷内目录列表，自动拆件", "edit-cut", Picture::Split, false, false},
    {"SplitCheck", "拆件检查", "", "document-preview", Picture::SplitCheck, false, false},
    {"AppendPageFromFile", "导入追加页", "选择已扫描的图像追加到档案文件中", "", Picture::AppendPages, false, true},
    {"InsertPageFromFile", "导入插入页", "选择已扫描的图像插入到档案文件中", "", Picture::InsertPages, false, false},
    {"MovePage", "移动档案页", "移动档案图像中的页", "", Picture::MovePage, false, false},
    {"MoveMLPage", "移动至目录", "移动当前页图像到指定目录", "", Picture::MoveToEntry, false, false},
    {"DeletePage", "删除档案页", "删除档案文件中的页", "", Picture::DeletePage, false, false},
    {"Exit", "退出扫描", "退出扫描", "application-exit", Picture::Exit, false, true},
};

// The first button of the second row.
const char* const kSecondRowStart = "AppendPageFromFile";

constexpr int kOneRowIcon = 24;
constexpr int kTwoRowIcon = 16;

}  // namespace

void FrmScanMain::buildToolbar()
{
    tlMain = new QToolBar(this);
    tlMain->setObjectName(QStringLiteral("tlMain"));
    tlMainRow2 = new QToolBar(this);
    tlMainRow2->setObjectName(QStringLiteral("tlMainRow2"));
    tlMainRow2->setVisible(false);
    for (const ToolbarButton& b : kToolbarButtons) {
        const QString key = QString::fromLatin1(b.key), caption = QString::fromUtf8(b.caption);
        if (b.newGroup) {
            QAction* separator = tlMain->addSeparator();
            if (key == QLatin1String(kSecondRowStart) || !secondRow_.isEmpty()) secondRow_ << separator;
        }
        const QString tip = QString::fromUtf8(b.tip);
        QAction* a = tlMain->addAction(actionIcon(b.theme, b.picture), caption);
        a->setObjectName(key);
        a->setToolTip(tip.isEmpty() ? caption : tip);
        a->setCheckable(b.toggle);
        if (!secondRow_.isEmpty()) secondRow_ << a;
        // A panel toggle answers every change of its state: a click, a key, or
        // an accessibility tool's toggle action, which toggles without a click.
        if (b.toggle)
            connect(a, &QAction::toggled, this, [this, key] { tlMain_ButtonClick(key); });
        else
            connect(a, &QAction::triggered, this, [this, key] { tlMain_ButtonClick(key); });
    }
    tlMainRow2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tlMainRow2->setIconSize(QSize(kTwoRowIcon, kTwoRowIcon));
}

QAction* FrmScanMain::button(const QString& key) const
{
    // The actions belong to tlMain; the second row only shows some of them.
    return tlMain->findChild<QAction*>(key, Qt::FindDirectChildrenOnly);
}

void FrmScanMain::setToolbarEnabled(bool enabled)
{
    tlMain->setEnabled(enabled);
    tlMainRow2->setEnabled(enabled);
}

int FrmScanMain::toolbarWidth(ToolbarRows rows)
{
    if (oneRowWidth_ == 0) {
        // Measured once in each layout, with the style's own metrics of the buttons.
        const ToolbarRows shown = toolbarRows_;
        arrangeToolbar(ToolbarRows::One);
        tlMain->ensurePolished();
        oneRowWidth_ = tlMain->sizeHint().width();
        arrangeToolbar(ToolbarRows::Two);
        tlMain->ensurePolished();
        firstRowWidth_ = tlMain->sizeHint().width();
        arrangeToolbar(shown == ToolbarRows::None ? ToolbarRows::One : shown);
    }
    const int counts = FramePageCount->sizeHint().width() + topRows_->horizontalSpacing();
    switch (rows) {
    case ToolbarRows::One: return oneRowWidth_ + counts;
    case ToolbarRows::Two: return firstRowWidth_ + counts;
    default: return firstRowWidth_;
    }
}

void FrmScanMain::arrangeToolbar(ToolbarRows rows)
{
    if (rows == toolbarRows_) return;
    const bool wasSplit = toolbarRows_ == ToolbarRows::Two || toolbarRows_ == ToolbarRows::TwoCountsBelow;
    const bool split = rows != ToolbarRows::One;
    toolbarRows_ = rows;
    topRows_->removeWidget(tlMain);
    topRows_->removeWidget(tlMainRow2);
    topRows_->removeWidget(FramePageCount);
    if (wasSplit && !split) {
        for (QAction* a : secondRow_) {
            tlMainRow2->removeAction(a);
            tlMain->addAction(a);
        }
    } else if (split && !wasSplit) {
        for (QAction* a : secondRow_) {
            tlMain->removeAction(a);
            if (a != secondRow_.first()) tlMainRow2->addAction(a);  // no separator opens the row
        }
    }
    const int icon = split ? kTwoRowIcon : kOneRowIcon;
    tlMain->setToolButtonStyle(split ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
    tlMain->setIconSize(QSize(icon, icon));
    switch (rows) {
    case ToolbarRows::Two:
        topRows_->addWidget(tlMain, 0, 0);
        topRows_->addWidget(tlMainRow2, 1, 0);
        topRows_->addWidget(FramePageCount, 0, 1, 2, 1);
        break;
    case ToolbarRows::TwoCountsBelow:
        topRows_->addWidget(tlMain, 0, 0, 1, 2);
        topRows_->addWidget(tlMainRow2, 1, 0);
        topRows_->addWidget(FramePageCount, 1, 1);
        break;
    default:
        topRows_->addWidget(tlMain, 0, 0);
        topRows_->addWidget(FramePageCount, 0, 1);
        break;
    }
    tlMainRow2->setVisible(split);
}

void FrmScanMain::resizeEvent(QResizeEvent* event)
{
    // Every button stays on a bar with its caption: where one row of them
    // does not fit beside the page counts, they take two rows, instead of
    // losing their captions or going into the toolbar's overflow menu.
    const int width = event->size().width();
    arrangeToolbar(toolbarWidth(ToolbarRows::One) <= width   ? ToolbarRows::One
                   : toolbarWidth(ToolbarRows::Two) <= width ? ToolbarRows::Two
                                                             : ToolbarRows::TwoCountsBelow);
    QDialog::resizeEvent(event);
}

}  // namespace kavo
