#pragma once
// The columns of a file dialog's listing in Chinese whatever the system's
// locale: sizes in 字节, KB, MB and GB, dates as the Chinese locale writes
// them. Qt's file model writes both in the system's locale (under a C or
// English locale "12.06 KiB" and an English date). Types come from the icon
// provider (NameOnlyIconProvider), by name.
#include <QIdentityProxyModel>

namespace kavo {

class ChineseFileListing : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString sizeText(qint64 bytes);
};

}  // namespace kavo
