#pragma once
// Crash-safe file writing. A new file is written under a temporary name in
// the target's folder, flushed to disk and renamed over the target, so a
// reader finds either the old or the new content. An append writes only past
// the old end and, when the format needs a change inside the old part (a
// pointer to the new page), makes that small change last.
#include <QByteArray>
#include <QString>

namespace kavo::imaging {

class AtomicFile {
public:
    explicit AtomicFile(const QString& target);
    ~AtomicFile();  // a file not committed is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false when the folder is missing or not writable.
    bool open();
    int fd() const { return fd_; }
    // The descriptor now belongs to someone who closes it (libtiff); commit
    // then only flushes through a fresh descriptor.
    void releaseFd() { fd_ = -1; }
    // Flushes, closes and renames over the target.
    bool commit();
    void discard();
    const QString& tempPath() const { return temp_; }

private:
    QString target_;
    QString temp_;
    int fd_ = -1;
    bool done_ = false;
};

// Writes data as the whole new content of path.
bool writeFileAtomic(const QString& path, const QByteArray& data);

// Flushes a file's data to disk.
bool syncFile(int fd);
// Flushes the folder that holds path (its entries, after a rename).
void syncParentFolder(const QString& path);

}  // namespace kavo::imaging
