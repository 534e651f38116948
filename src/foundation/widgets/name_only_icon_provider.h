#pragma once
// Icons and type texts for the files a file dialog lists, taken from the names
// alone. Qt's own provider reads a file whose name does not tell its type
// (Kavo.dll among them) to detect it; opening and closing a file drops every
// POSIX lock the process holds on it, the database's locks included. This one
// never opens a listed file.
#include <QFileIconProvider>
#include <QMimeDatabase>

namespace kavo {

class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeDatabase mimeTypes_;
};

}  // namespace kavo
