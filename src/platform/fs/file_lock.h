#pragma once
// An exclusive lock on a file that the system keeps for the open file itself
// (an open-file-description lock): it ends with its holder, also a killed one,
// and unlike a classic POSIX record lock it is not dropped when the process
// opens and closes the file elsewhere. Other holders in the same process are
// other holders too.
#include <QString>
#include <functional>

namespace kavo {

class FileLock {
public:
    enum class Result { Locked, Busy, Failed };

    // With removeWhenDone the holder deletes the file when it lets go, so that
    // no lock file stays behind; a locker then checks that the file it locked
    // still has its name (a holder may have deleted it in between).
    explicit FileLock(QString path, bool removeWhenDone = false);
    ~FileLock();  // unlock()
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Makes the file when missing and takes the lock, waiting up to waitMs
    // for another holder (0: one try). Busy when another holder kept it;
    // Failed, with the reason in *error, when the file cannot be made or locked.
    Result lock(int waitMs, QString* error);
    void unlock();
    bool locked() const { return fd_ >= 0; }
    QString path() const { return path_; }

private:
    QString path_;
    bool removeWhenDone_;
    int fd_ = -1;
};

namespace detail {
// Called with the file's path each time lock() has opened the file, before it
// tries the lock: tests put another holder's moves there. Off in the programs.
void setBeforeLockHook(std::function<void(const QString& path)> hook);
}  // namespace detail

}  // namespace kavo
