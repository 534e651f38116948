#pragma once
// File and folder routines. Each reports its own failures (box, log line or
// nothing, as noted) and returns false; callers only test the result. The
// routines that copy or delete let pending window messages through after each
// file.
#include "platform/fs/system_error_text.h"

#include <QString>

#include <system_error>

namespace kavo {

// While one of these exists, work runs unattended (the export run): the file
// routines write what they would show in a box to the log instead, so that
// no box holds the work; callers report the failure in their own way.
class UnattendedFileReports {
public:
    UnattendedFileReports();
    ~UnattendedFileReports();
    UnattendedFileReports(const UnattendedFileReports&) = delete;
    UnattendedFileReports& operator=(const UnattendedFileReports&) = delete;
};

bool FolderExist(const QString& path);   // box "FolderExist Err:..." on error; "" gives false silently
bool FileExist(const QString& path);     // true only for a file
bool FileDelete(const QString& file, bool showBox);
// Copies a file, creating the destination's folders; replaces an existing
// destination. A missing source gives false silently; a copy onto itself keeps the file.
bool DialogFileCopy(const QString& source, const QString& destination);
bool FileMove(const QString& source, const QString& destination, bool showBox);
// Gives a file a second name: a hard link within one file system (no byte is
// copied), else a complete, flushed copy. Never replaces an existing
// destination; the destination's folder must exist. False with a log line
// (source "mdlFolderAndFile") on failure, no box.
bool LinkOrCopyFile(const QString& source, const QString& destination);
bool RenameFile(const QString& oldName, const QString& newName);
// Deletes a folder with all its content; silent. Refuses a folder that is not
// inside `within` when `within` is given.
bool FolderDelete(const QString& folder, const QString& within = QString());
// Copies a folder with its content; refuses a destination equal to or inside the source.
bool FolderCopy(const QString& source, const QString& destination);
bool FolderMove(const QString& source, const QString& destination);
// Creates every missing folder of path; a last part naming a .tif/.jpg/.pdf
// file, or any path containing ".dat", is taken as a file name (case ignored).
bool CreateFolderPath(const QString& path);
// 1 existing file, 2 existing folder, -1 otherwise (also for a relative path);
// trims the caller's text.
int GetPathType(QString& path);
// Path up to and including the last separator; empty when there is none.
QString GetParentPath(const QString& path, const QString& separator);
QString AddBackslash(const QString& path);  // appends "/" unless present
// The name after the last "/" without its last extension; a name without "."
// throws std::invalid_argument.
QString GetFileBaseName(const QString& path);

namespace detail {
// Makes LinkOrCopyFile copy as on a file system that refuses hard links. For
// tests; off in the programs.
void setHardLinksRefused(bool refused);
}  // namespace detail

}  // namespace kavo
