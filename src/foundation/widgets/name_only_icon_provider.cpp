#include "foundation/widgets/name_only_icon_provider.h"

#include <QFileInfo>

namespace kavo {

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    // isDir and isRoot come from the file's status, not from its content.
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    // Folders, drives and links: the base class names them without reading.
    if (!info.isFile()) return QFileIconProvider::type(info);
    const QMimeType mime = mimeTypes_.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

}  // namespace kavo
