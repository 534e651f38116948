#pragma once
// Icons and type texts for the files a file dialog lists, taken from the names
// alone. Qt's own provider reads a file whose name does not tell its type
// (Kavo.dll among them) to detect it; opening and closing a file drops every
// POSIX lock the process holds on it, the database's locks included. This one
// never opens a listed file. The types are Chinese whatever the system's
// locale: "文件夹", "TIFF 图像", "DLL 文件".
#include <QFileIconProvider>

namespace kavo {

class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // The type of a file by its name's extension.
    static QString typeOfName(const QString& fileName);
};

}  // namespace kavo
