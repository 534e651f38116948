#pragma once
// What a file is at one moment: which file it is (device and inode), its size
// and the times of its last change. A file renamed over, written over in
// place or removed since has another stamp.
#include <QString>

#include <cstdint>

namespace kavo {

struct FileStamp {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modifiedNs = 0, changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file now; exists is false when there is none (or it cannot be looked at).
FileStamp fileStamp(const QString& path);

}  // namespace kavo
