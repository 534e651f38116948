#pragma once
// One batch is open in at most one workspace at a time, across processes. The
// workspace holds its batch's lock from opening to closing; the split holds it
// for its work, sharing the hold of the workspace that runs it; the batch's
// deletion and the catalogue commit hold it for theirs, refused while a
// workspace has the batch.
//
// The lock is a file lock (it ends with its holder, also a killed one) on
// "<folder holding the batch folder>/.<batch>.lock", deleted again when the
// holder lets go. It lies beside the batch folder, not in it, so no walk of the
// batch folder (the export's, the split's, an import's, the deletion of the
// batch) meets it, and a batch folder deleted while open does not take it
// along; its name begins with "." and so is never a batch's name.
#include <QString>
#include <memory>

namespace kavo {

class FileLock;

class BatchLock {
public:
    // Failed: the lock file (or the folder that holds it) cannot be made or
    // locked; *error then says why, for the operator.
    enum class Outcome { Held, InUse, Failed };

    // For a workspace: refused (InUse) while anybody holds the batch, a
    // workspace of this process included.
    static std::shared_ptr<BatchLock> forWorkspace(const QString& batchFolder, Outcome* outcome, QString* error);
    // For one piece of work on the batch: shares this process's hold when it
    // has one, else takes the lock; InUse while another process holds it.
    static std::shared_ptr<BatchLock> forWork(const QString& batchFolder, Outcome* outcome, QString* error);

    // The lock file of a batch folder.
    static QString lockFileOf(const QString& batchFolder);

    ~BatchLock();
    BatchLock(const BatchLock&) = delete;
    BatchLock& operator=(const BatchLock&) = delete;

private:
    explicit BatchLock(const QString& lockFile);
    static std::shared_ptr<BatchLock> take(const QString& batchFolder, bool share, Outcome* outcome, QString* error);
    std::unique_ptr<FileLock> lock_;
};

}  // namespace kavo
