#pragma once
// A small INI file reader and writer with the semantics of the Windows profile
// functions the programs were written against: section and key names match
// without regard to case, a write creates the file, section and key as needed,
// and every other line (other sections, keys, comments, blank lines) keeps its
// place and its bytes, whatever their encoding. Files are UTF-8 text with LF
// line ends (CRLF is read too); a write replaces the file atomically, one
// writer at a time across processes.
#include "platform/fs/file_lock.h"

#include <QString>
#include <optional>

namespace kavo::ini {

// The value of section/key as write() stored it (blanks at its ends included:
// such a value is stored in double quotes); a value written by hand reads
// trimmed of surrounding blanks. nullopt when the
// file, the section or the key is missing. A value that is not UTF-8 is
// decoded with replacement characters and *undecodable is set.
std::optional<QString> read(const QString& file, const QString& section, const QString& key,
                            bool* undecodable = nullptr);

// Stores value under section/key. Line breaks in the value become blanks so
// that a value can never add lines to the file. A stored value that is not
// UTF-8, written back as read (with its replacement characters), keeps its
// bytes: the file is left as it is. False, with the reason in
// *error, when the file cannot be written or its lock cannot be taken within
// the wait: the old file is then left as it was. A lock left by a process
// that is gone is taken over.
bool write(const QString& file, const QString& section, const QString& key, const QString& value,
           QString* error = nullptr);

// How long a write waits for another writer's lock (default 5000 ms); for tests.
void setLockWait(int milliseconds);

// The lock every writer of a settings file holds while it reads and replaces
// the file: a lock on "<file>.lock" kept by the system for the open file, so
// that it ends with its holder, also when the holder is killed.
class WriteLock {
public:
    explicit WriteLock(const QString& file);
    // Waits up to waitMs for the lock; false with the reason in *error.
    bool lock(int waitMs, QString* error);

private:
    FileLock lock_;
};

}  // namespace kavo::ini
