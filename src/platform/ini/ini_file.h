#pragma once
// A small INI file reader and writer with the semantics of the Windows profile
// functions the programs were written against: section and key names match
// without regard to case, a write creates the file, section and key as needed,
// and every other line (other sections, keys, comments, blank lines) keeps its
// place and its bytes, whatever their encoding. Names and values are read as
// UTF-8, or as GBK where the earlier system wrote them so (ini_text.h). A
// write stores its line in UTF-8 and the file with LF line ends (CRLF is read
// too); a write that changes no value leaves the file untouched. A write
// replaces the file atomically, one writer at a time across processes.
#include "platform/fs/file_lock.h"
#include "platform/ini/ini_text.h"

#include <QString>
#include <optional>

namespace kavo::ini {

// The value of section/key as write() stored it (blanks at its ends included:
// such a value is stored in double quotes); a value written by hand reads
// trimmed of surrounding blanks. nullopt when the file, the section or the
// key is missing. With maxBytes >= 0, at most that many of the stored bytes
// are read, cut on a character of the value's encoding.
std::optional<DecodedText> readValue(const QString& file, const QString& section, const QString& key,
                                     qsizetype maxBytes = -1);

// The text of readValue(); *undecodable is set when the value is neither
// UTF-8 nor GBK (its text then holds replacement characters).
std::optional<QString> read(const QString& file, const QString& section, const QString& key,
                            bool* undecodable = nullptr);

// Stores value under section/key. Line breaks in the value become blanks so
// that a value can never add lines to the file. A stored value that reads as
// the value given (GBK, UTF-8, or undecodable with the same replacement
// characters) keeps its line and bytes, and the file is left as it is. False,
// with the reason in *error, when the file cannot be written or its lock
// cannot be taken within the wait: the old file is then left as it was. A
// lock left by a process that is gone is taken over.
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
