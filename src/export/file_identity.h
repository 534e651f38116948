#pragma once
// What a delivered file was when the export wrote it. A file counts as the
// same file only while its size, its modification time to the nanosecond and
// its content (SHA-256) are all unchanged: an inode number is handed out again
// as soon as it is freed, and a file edited in place keeps its own.
#include <QByteArray>
#include <QString>

namespace kavo::orvend {

struct FileIdentity {
    qint64 size = -1;
    qint64 mtimeNs = 0;
    QByteArray sha256;  // hex; empty when unknown

    bool isValid() const { return size >= 0 && !sha256.isEmpty(); }
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at path (a link is none); invalid when
// there is none, it cannot be read, or it changed while it was read.
FileIdentity identityOf(const QString& path);

// True when path is, now, exactly the file that was: size and time are
// compared first, the content only when they agree.
bool isStill(const QString& path, const FileIdentity& was);

}  // namespace kavo::orvend
