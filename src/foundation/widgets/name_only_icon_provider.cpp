/*
 * Gives the file dialog its icons and type texts from each entry's name and status alone, never
 * from its contents. Roots get the drive icon and folders the folder icon; everything else gets
 * the file icon. The type column uses a fixed table of extensions, with a generic text for any
 * other extension or for none.
 */
#include "foundation/widgets/name_only_icon_provider.h"

#include <QFileInfo>
#include <QHash>

namespace kavo {

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // isDir and isRoot come from the file's status, not from its content.
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isRoot()) return QStringLiteral("驱动器");
    if (info.isDir()) return QStringLiteral("文件夹");
    return typeOfName(info.fileName());
}

QString NameOnlyIconProvider::typeOfName(const QString& fileName)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("tif"), QStringLiteral("TIFF 图像")},
        {QStringLiteral("tiff"), QStringLiteral("TIFF 图像")},
        {QStringLiteral("jpg"), QStringLiteral("JPEG 图像")},
        {QStringLiteral("jpeg"), QStringLiteral("JPEG 图像")},
        {QStringLiteral("png"), QStringLiteral("PNG 图像")},
        {QStringLiteral("bmp"), QStringLiteral("BMP 图像")},
        {QStringLiteral("gif"), QStringLiteral("GIF 图像")},
        {QStringLiteral("pdf"), QStringLiteral("PDF 文档")},
        {QStringLiteral("xlsx"), QStringLiteral("Excel 工作簿")},
        {QStringLiteral("xls"), QStringLiteral("Excel 97-2003 工作簿")},
        {QStringLiteral("txt"), QStringLiteral("文本文档")},
        {QStringLiteral("ini"), QStringLiteral("配置设置")},
        {QStringLiteral("log"), QStringLiteral("日志文件")},
        {QStringLiteral("exe"), QStringLiteral("应用程序")},
    };
    const int dot = fileName.lastIndexOf(u'.');
    // A dot at position 0 (as in ".profile") or at the end of the name counts as no extension, so
    // the plain file text is returned.
    if (dot <= 0 || dot == fileName.size() - 1) return QStringLiteral("文件");
    const QString extension = fileName.mid(dot + 1);
    // The lookup ignores case, so "scan.TIF" finds the TIFF entry. An unknown extension is shown
    // upper-cased before the file word, so "scan.raw" gives "RAW 文件".
    return types.value(extension.toLower(), extension.toUpper() + QStringLiteral(" 文件"));
}

}  // namespace kavo
