/*
 * Rewrites the display text of columns 1 (size) and 3 (date) when the source model is a
 * QFileSystemModel; every other role, column or source passes through untouched. Sizes come from
 * sizeText, and dates use the Chinese locale's short format.
 */
#include "foundation/widgets/chinese_file_listing.h"

#include <QFileSystemModel>
#include <QLocale>

namespace kavo {

QVariant ChineseFileListing::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid() || (index.column() != 1 && index.column() != 3))
        return QIdentityProxyModel::data(index, role);
    const QModelIndex item = mapToSource(index);
    // Folders get an empty size cell.
    if (index.column() == 1) return files->isDir(item) ? QString() : sizeText(files->size(item));
    return QLocale(QLocale::Chinese, QLocale::China).toString(files->lastModified(item), QLocale::ShortFormat);
}

QString ChineseFileListing::sizeText(qint64 bytes)
{
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" 字节");
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = -1;
    // Dividing by 1024 stops at TB. Since bytes is at least 1024 here, the loop runs at least
    // once: 1536 bytes gives "1.50 KB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 2) + u' ' + QLatin1String(units[unit]);
}

}  // namespace kavo
