#include "foundation/core/files.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"
#include "platform/fs/posix_locks.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kavo {

namespace {

fs::path native(const QString& p) { return fs::path(p.toStdString()); }
QString fromNative(const fs::path& p) { return QString::fromStdString(p.string()); }

// A copy never opens the database file: closing that descriptor would drop
// the process's locks on it.
const QString kGuardedFileText = QStringLiteral("不能复制程序正在使用的数据库文件");

std::atomic<int> unattendedDepth{0};

// A box of a file routine; while work runs unattended, a log line instead.
// Inside a failure report the box is left to the report's owner, which
// tells `cause`.
void fileBox(const Message& m, const QString& cause)
{
    if (unattendedDepth > 0)
        WriteLog(QString(m.text).replace(u'\r', u' '), m.title.isEmpty() ? QStringLiteral("mdlFolderAndFile") : m.title);
    else
        failureBox(m, cause);
}

QString stripTrailingSlash(QString p)
{
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    return p;
}

// Makes every item below root writable by its owner, so that a read-only
// file or folder does not stop a forced delete.
void makeWritable(const fs::path& root)
{
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

bool sameFile(const QString& a, const QString& b)
{
    std::error_code ec;
    return fs::equivalent(native(a), native(b), ec) && !ec;
}

// Copies one file through a temporary file in the destination folder, so that
// the destination holds the old or the whole new content at any moment.
bool copyAtomically(const QString& source, const QString& destination, QString* error)
{
    if (isGuardedFile(source)) {
        *error = kGuardedFileText;
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开：") + SystemErrorText(errno);
        return false;
    }
    AtomicFile out(destination);
    if (!out.open()) {
        *error = out.errorString();
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            *error = QStringLiteral("无法读取：") + SystemErrorText(errno);
            return false;
        }
        if (n == 0) break;
        if (!out.write(buffer, size_t(n))) {
            *error = out.errorString();
            return false;
        }
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

// The folders of a destination file; its last part names the file, whatever
// its extension, and is never made a folder.
bool createParentFolders(const QString& file)
{
    const int slash = file.lastIndexOf(u'/');
    return slash <= 0 || CreateFolderPath(file.left(slash + 1));
}

// Whether `path` is of the given kind; a failure other than a missing path is
// shown under `routine` and counts as "no".
bool existsAs(const QString& path, fs::file_type kind, const QString& routine, const QString& pathLabel)
{
    if (path.isEmpty()) return false;
    std::error_code ec;
    const bool r = fs::status(native(path), ec).type() == kind;
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        fileBox(Message{routine + QStringLiteral(" Err:") + SystemErrorText(ec) + pathLabel + path, app().title},
                QStringLiteral("无法访问【%1】：%2").arg(path, SystemErrorText(ec)));
        return false;
    }
    return r;
}

}  // namespace

UnattendedFileReports::UnattendedFileReports() { ++unattendedDepth; }
UnattendedFileReports::~UnattendedFileReports() { --unattendedDepth; }

bool FolderExist(const QString& path)
{
    return existsAs(path, fs::file_type::directory, QStringLiteral("FolderExist"), QStringLiteral(" Path:"));
}

bool FileExist(const QString& path)
{
    return existsAs(path, fs::file_type::regular, QStringLiteral("FileExist"), QStringLiteral(" FileName:"));
}

bool FileDelete(const QString& file, bool showBox)
{
    std::error_code ec;
    const bool removed = fs::is_regular_file(native(file), ec) && fs::remove(native(file), ec);
    if (!removed) {
        const QString err = ec ? SystemErrorText(ec) : QStringLiteral("文件不存在");
        if (showBox)
            fileBox(Message{err + u'\r' + file, QStringLiteral("FileDelete"), MsgIcon::None, MsgButtons::Ok},
                    QStringLiteral("无法删除文件【%1】：%2").arg(file, err));
        WriteLog(QStringLiteral("FileDelete Err:") + err + QStringLiteral(" FileName:") + file,
                 QStringLiteral("mdlFolderAndFile"));
        return false;
    }
    doEvents();
    return true;
}

bool DialogFileCopy(const QString& source, const QString& destination)
{
    if (!FileExist(source)) return false;
    // A copy onto itself has nothing to do and must not lose the file.
    if (sameFile(source, destination)) return true;
    QString error;
    if (!createParentFolders(destination) || !copyAtomically(source, destination, &error)) {
        if (!error.isEmpty())
            fileBox(Message{error + u'\r' + source + u'\r' + destination, QStringLiteral("DialogFileCopy"), MsgIcon::None,
                            MsgButtons::Ok},
                    QStringLiteral("无法复制文件【%1】：%2").arg(source, error));
        return false;
    }
    doEvents();
    return true;
}

namespace {
std::atomic<bool> hardLinksRefused{false};
}  // namespace

namespace detail {
void setHardLinksRefused(bool refused) { hardLinksRefused = refused; }
}  // namespace detail

bool LinkOrCopyFile(const QString& source, const QString& destination)
{
    auto fail = [&](const QString& error) {
        WriteLog(QStringLiteral("LinkOrCopyFile Err:") + error + QStringLiteral(" ") + source + QStringLiteral(" -> ") +
                     destination,
                 QStringLiteral("mdlFolderAndFile"));
        return false;
    };
    // link() itself refuses a missing source and an existing destination.
    std::error_code ec;
    if (hardLinksRefused)
        ec = std::make_error_code(std::errc::operation_not_permitted);
    else
        fs::create_hard_link(native(source), native(destination), ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link && ec != std::errc::operation_not_permitted &&
        ec != std::errc::operation_not_supported)
        return fail(SystemErrorText(ec));
    if (fs::exists(native(destination), ec)) return fail(QStringLiteral("目标文件已经存在"));
    QString error;
    if (!copyAtomically(source, destination, &error)) return fail(error);
    return true;
}

bool FileMove(const QString& source, const QString& destination, bool showBox)
{
    if (!FileExist(source)) return false;
    if (sameFile(source, destination)) return true;
    // A rename within one file system is atomic and keeps the source until the
    // destination is complete; across file systems copy, then delete.
    if (!createParentFolders(destination)) return false;
    std::error_code ec;
    fs::rename(native(source), native(destination), ec);
    if (!ec) {
        doEvents();
        return true;
    }
    if (ec != std::errc::cross_device_link) {
        if (showBox)
            fileBox(Message{SystemErrorText(ec) + u'\r' + source + u'\r' + destination, QStringLiteral("FileMove"), MsgIcon::None,
                            MsgButtons::Ok},
                    QStringLiteral("无法移动文件【%1】：%2").arg(source, SystemErrorText(ec)));
        return false;
    }
    if (!DialogFileCopy(source, destination)) return false;
    return FileDelete(source, showBox);
}

bool RenameFile(const QString& oldName, const QString& newName) { return FileMove(oldName, newName, true); }

bool FolderDelete(const QString& folder, const QString& within)
{
    const QString f = stripTrailingSlash(folder);
    if (f.isEmpty() || !QFileInfo(f).isDir()) return false;
    if (!within.isEmpty() && !isInside(f, within)) {
        WriteLog(QStringLiteral("FolderDelete: 文件夹【%1】不在【%2】之内，不删除").arg(f, within),
                 QStringLiteral("mdlFolderAndFile"));
        return false;
    }
    std::error_code ec;
    fs::remove_all(native(f), ec);
    if (ec) {
        makeWritable(native(f));
        ec.clear();
        fs::remove_all(native(f), ec);
    }
    doEvents();
    return !ec && !QFileInfo::exists(f);
}

bool FolderCopy(const QString& source, const QString& destination)
{
    const QString src = QDir::cleanPath(QDir(source).absolutePath());
    const QString dst = QDir::cleanPath(QDir(destination).absolutePath());
    auto report = [&](const QString& err) {
        fileBox(Message{err + u'\r' + source + u'\r' + destination, QStringLiteral("FolderCopy"), MsgIcon::None,
                        MsgButtons::Ok},
                QStringLiteral("无法复制文件夹【%1】：%2").arg(source, err));
        return false;
    };
    if (!QFileInfo(src).isDir()) return report(QStringLiteral("路径不存在"));
    if (dst == src || isInside(dst, src)) return report(QStringLiteral("目标文件夹在源文件夹之内"));
    if (!CreateFolderPath(AddBackslash(QFileInfo(dst).absolutePath()))) return false;
    if (QFileInfo::exists(dst)) {
        FolderDelete(dst);
        if (QFileInfo::exists(dst)) return false;
    }
    std::error_code ec;
    fs::create_directory(native(dst), ec);
    if (ec) return report(SystemErrorText(ec));
    for (auto it = fs::recursive_directory_iterator(native(src), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path target = native(dst) / fs::relative(it->path(), native(src));
        std::error_code step;
        if (it->is_directory(step))
            fs::create_directory(target, step);
        else if (isGuardedFile(fromNative(it->path())))
            return report(kGuardedFileText);
        else
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, step);
        if (step) return report(SystemErrorText(step));
        doEvents();
    }
    if (ec) return report(SystemErrorText(ec));
    return true;
}

bool FolderMove(const QString& source, const QString& destination)
{
    if (!FolderCopy(source, destination)) return false;
    return FolderDelete(source);
}

bool CreateFolderPath(const QString& path)
{
    if (path.isEmpty()) return true;
    QString folder = path;
    const int slash = path.lastIndexOf(u'/');
    const QString last = path.mid(slash + 1).toLower();
    const bool lastIsFile = last.contains(QStringLiteral(".tif")) || last.contains(QStringLiteral(".jpg")) ||
                            last.contains(QStringLiteral(".pdf")) || last.contains(QStringLiteral(".dat"));
    if (slash < 0) return true;  // a single part: nothing to create
    if (lastIsFile) folder = path.left(slash + 1);
    if (folder.isEmpty() || QFileInfo(folder).isDir()) return true;
    std::error_code ec;
    fs::create_directories(native(folder), ec);
    if (ec || !QFileInfo(folder).isDir()) {
        const QString err = ec ? SystemErrorText(ec) : QStringLiteral("路径不存在");
        fileBox(Message{QStringLiteral("创建文件夹失败： ") + err, QStringLiteral("提醒"), MsgIcon::Critical, MsgButtons::Ok},
                QStringLiteral("无法创建文件夹【%1】：%2").arg(folder, err));
        return false;
    }
    return true;
}

int GetPathType(QString& path)
{
    path = path.trimmed();
    if (path.isEmpty() || !path.startsWith(u'/')) return -1;
    const QFileInfo info(path);
    if (info.isFile()) return 1;
    if (info.isDir()) return 2;
    return -1;
}

QString GetParentPath(const QString& path, const QString& separator)
{
    if (separator.isEmpty()) return {};
    const int i = path.lastIndexOf(separator);
    return i < 0 ? QString() : path.left(i + separator.size());
}

QString AddBackslash(const QString& path) { return path.endsWith(u'/') ? path : path + u'/'; }

QString GetFileBaseName(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const int dot = name.lastIndexOf(u'.');
    if (dot < 0) throw std::invalid_argument("GetFileBaseName: 文件名没有扩展名");
    return name.left(dot);
}

}  // namespace kavo
