#pragma once
// Error codes that an ImageControl reports in ImagError and that the loaders
// and writers return. 0 is success; every failure has its own code.
#include <QString>

#include <stdexcept>

namespace kavo::imaging {

namespace ImagErr {
inline constexpr int Ok = 0;
inline constexpr int NoImage = 1;       // the operation needs an image and none is held
inline constexpr int FileNotFound = 2;  // the file is missing or cannot be opened
inline constexpr int NotAnImage = 3;    // the content is no image format we read
inline constexpr int Corrupt = 4;       // the file is truncated or damaged
inline constexpr int BadPage = 5;       // the page number is outside the file
inline constexpr int TooLarge = 6;      // the image would exceed the memory limit
inline constexpr int WriteFailed = 7;   // the file could not be written; the old one is intact
inline constexpr int BadSettings = 8;   // an unknown save format or compression code
inline constexpr int BadArgument = 9;   // a size, rectangle or depth the operation cannot take
inline constexpr int NotAppendable = 10;  // the target is not a file a page can be added to
inline constexpr int Unsupported = 11;  // a valid file of a kind we do not read (e.g. a tiled CMYK layout libtiff refuses)
inline constexpr int GuardedFile = 12;  // the program's own database file, never opened as an image
inline constexpr int DiskFull = 13;     // the disk had no room for the file; the old one is intact
}  // namespace ImagErr

// The code of a write that failed with the system's error systemError (errno
// right after the failing call; 0 when none was set): a full disk is told as
// such, any other failure as a file that could not be written.
int writeFailure(int systemError);

// A short description of a code, in Chinese: it reaches the operator inside
// the boxes of failed page commands as well as the log.
QString imagErrorText(int code);

// Raised by an ImageControl operation that cannot be done (a crop outside the
// image, a paste without image, an unreadable file to count): the callers'
// error traps catch it and write their log lines. Loading and saving do not
// raise; they report through ImagError only.
class ImagingError : public std::runtime_error {
public:
    ImagingError(int code, const QString& where)
        : std::runtime_error((where + QStringLiteral(": ") + imagErrorText(code)).toStdString()), code_(code)
    {
    }
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace kavo::imaging
