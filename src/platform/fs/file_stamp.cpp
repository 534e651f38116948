/*
 * Reads one stat of the path into a FileStamp, with both times as nanoseconds since the epoch; an
 * empty path or a failed stat gives the default stamp, whose exists is false.
 */
#include "platform/fs/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

namespace kavo {

FileStamp fileStamp(const QString& path)
{
    FileStamp s;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

}  // namespace kavo
