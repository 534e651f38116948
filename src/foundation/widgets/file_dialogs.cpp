#include "foundation/widgets/file_dialogs.h"

#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/widgets/chinese_file_listing.h"
#include "foundation/widgets/name_only_icon_provider.h"
#include "foundation/widgets/window_fit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QStandardPaths>
#include <QTreeView>

namespace kavo {
namespace {

FileChooser& chooser()
{
    static FileChooser c;
    return c;
}

bool& folderSet()
{
    static bool set = false;
    return set;
}

const QStringList& imageFilters()
{
    static const QStringList f = {
        QStringLiteral("所有支持的图像格式 (*.bmp *.gif *.jpg *.png *.tiff *.tif *.jpeg)"),
        QStringLiteral("BMP 图像 (*.bmp)"),
        QStringLiteral("GIF 图像 (*.gif)"),
        QStringLiteral("JPEG 图像 (*.jpg *.jpeg)"),
        QStringLiteral("PNG 图像 (*.PNG *.png)"),
        QStringLiteral("TIFF 图像 (*.tif *.tiff)")};
    return f;
}

// The folder of the last choice made in a dialog of this run.
QString& lastChosenFolder()
{
    static QString folder;
    return folder;
}

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// The folder a dialog opens in: the one asked for when it exists; otherwise
// the folder of the last choice, the user's pictures folder or the home
// folder. Never the current folder, where Qt would fall back to: that is the
// program folder when the program was started from there.
QString existingStartFolder(const QString& wanted)
{
    if (isFolder(wanted)) return wanted;
    if (isFolder(lastChosenFolder())) return lastChosenFolder();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return isFolder(pictures) ? pictures : QDir::homePath();
}

// The files named in a file dialog's name box, in the order typed: one name,
// or names each in double quotes; a name without a folder lies in the
// dialog's folder. Empty when the box is empty.
QStringList typedNames(const QFileDialog& dialog)
{
    const auto* box = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = box ? box->text() : QString();
    QStringList names;
    if (!text.contains(u'"')) {
        if (!text.trimmed().isEmpty()) names << text;
    } else {
        const QStringList pieces = text.split(u'"');
        for (qsizetype i = 1; i < pieces.size(); i += 2)  // the quoted pieces
            if (!pieces[i].isEmpty()) names << pieces[i];
    }
    for (QString& n : names)
        if (!QFileInfo(n).isAbsolute()) n = dialog.directory().absoluteFilePath(n);
    return names;
}

// Room for the listing's details: the size, type and date of each item read
// whole (Qt's own widths cut "1023.99 KB" and a Chinese date), and the names
// take the rest of the dialog's width, which the screen bounds.
void showColumnsWhole(QFileDialog& dialog)
{
    fitToScreen(dialog, QSize(900, 560));
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    QHeaderView* header = list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
}

QStringList realDialog(const FileDialogRequest& r, QWidget* owner)
{
    // Qt's own dialog, never the platform's: only there is the listing kept to
    // names. A platform dialog would begin listing as it is made, so none is
    // made (the provider outlives the dialog that uses it).
    NameOnlyIconProvider icons;
    const bool noNativeDialogs = QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    QFileDialog dialog(owner, r.title, existingStartFolder(r.startFolder));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, noNativeDialogs);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Set before the dialog lets any event through: the listing it has begun
    // is delivered, and its files looked at, only in the event loop.
    dialog.setIconProvider(&icons);
    // Sizes and dates in Chinese, whatever the system's locale.
    dialog.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    dialog.setProxyModel(new ChineseFileListing(&dialog));
    dialog.setNameFilters(r.filters);
    dialog.setOption(QFileDialog::ReadOnly);
    showColumnsWhole(dialog);
    switch (r.kind) {
    case FileDialogRequest::OpenFile: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogRequest::OpenFiles: dialog.setFileMode(QFileDialog::ExistingFiles); break;
    case FileDialogRequest::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // The files are those the operator named. The dialog's own answer comes
    // from the rows it marks in its list for the names typed, and a row of the
    // folder's listing that came in while they were typed can drop out of
    // those marks: that file would be passed over without a word. The name
    // box is what the operator typed, or what the dialog wrote there for the
    // rows clicked.
    QStringList chosen = dialog.selectedFiles();
    if (r.kind != FileDialogRequest::Folder) {
        if (const QStringList named = typedNames(dialog); !named.isEmpty()) chosen = named;
    }
    if (!chosen.isEmpty())
        lastChosenFolder() = r.kind == FileDialogRequest::Folder ? chosen.first() : QFileInfo(chosen.first()).path();
    return chosen;
}

QStringList ask(FileDialogRequest request, QString& startFolder)
{
    if (!folderSet()) {
        request.startFolder = app().programFolder + QStringLiteral("/../../../../../../Common/Images/");
        folderSet() = true;
    } else {
        request.startFolder = startFolder;
    }
    const QStringList chosen = chooser() ? chooser()(request) : realDialog(request, nullptr);
    if (!chosen.isEmpty()) startFolder = GetFileFolder(chosen.first());
    return chosen;
}

QString first(const QStringList& l) { return l.isEmpty() ? QString() : l.first().trimmed(); }

}  // namespace

void setFileChooser(FileChooser c) { chooser() = std::move(c); }
void resetDialogFolder()
{
    folderSet() = false;
    lastChosenFolder().clear();
}

QStringList OpenImageFilesDialog(QString& startFolder)
{
    return ask({FileDialogRequest::OpenFiles, QStringLiteral("打开图像文件"), imageFilters(), {}}, startFolder);
}

QString OpenImageFileDialog(QString& startFolder)
{
    return first(ask({FileDialogRequest::OpenFile, QStringLiteral("打开图像文件"), imageFilters(), {}}, startFolder));
}

QString OpenExcelFileDialog(QString& startFolder)
{
    return first(ask({FileDialogRequest::OpenFile, QStringLiteral("打开Excel文件"),
                      {QStringLiteral("Excel (*.xlsx)"), QStringLiteral("Excel(*.xls)")}, {}},
                     startFolder));
}

QString OpenProgramFileDialog(QString& startFolder, const QString& title)
{
    // Linux programs carry no extension: every file is offered.
    return first(ask({FileDialogRequest::OpenFile, title, {QStringLiteral("应用程序 (*)")}, {}}, startFolder));
}

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    FileDialogRequest r{FileDialogRequest::Folder, title, {}, startFolder};
    if (chooser()) return first(chooser()(r));
    const QStringList chosen = realDialog(r, owner);
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString GetFileFolder(const QString& path)
{
    const int i = path.lastIndexOf(u'/');
    return i < 0 ? QString() : path.left(i + 1);
}

QString GetGUIDString(const QUuid& guid) { return guid.toString(QUuid::WithBraces).toUpper(); }

int FilterInvalidFileNameKey(int keyAscii)
{
    static const QString refused = QStringLiteral("*:\\/\"<>|?");
    if (keyAscii > 0 && keyAscii < 0x80 && refused.contains(QChar(keyAscii))) {
        msgBox(QStringLiteral("不能输入特殊字符：\r\n~ ` ! @  $ % ^ & * : { } \\ / : * ? \" < > | "), MsgButtons::Ok,
               MsgIcon::Information);
        return 0;
    }
    return keyAscii;
}

}  // namespace kavo
