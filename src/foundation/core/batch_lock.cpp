#include "foundation/core/batch_lock.h"

#include "foundation/core/files.h"
#include "platform/fs/file_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <filesystem>
#include <mutex>

namespace kavo {
namespace {

// This process's holds, by lock file.
std::mutex& holdsMutex()
{
    static std::mutex m;
    return m;
}
QHash<QString, std::weak_ptr<BatchLock>>& holds()
{
    static QHash<QString, std::weak_ptr<BatchLock>> h;
    return h;
}

}  // namespace

QString BatchLock::lockFileOf(const QString& batchFolder)
{
    const QFileInfo folder(QDir::cleanPath(QFileInfo(batchFolder).absoluteFilePath()));
    return folder.absolutePath() + QStringLiteral("/.") + folder.fileName() + QStringLiteral(".lock");
}

BatchLock::BatchLock(const QString& lockFile) : lock_(std::make_unique<FileLock>(lockFile, true)) {}

BatchLock::~BatchLock() = default;

std::shared_ptr<BatchLock> BatchLock::forWorkspace(const QString& batchFolder, Outcome* outcome, QString* error)
{
    return take(batchFolder, false, outcome, error);
}

std::shared_ptr<BatchLock> BatchLock::forWork(const QString& batchFolder, Outcome* outcome, QString* error)
{
    return take(batchFolder, true, outcome, error);
}

std::shared_ptr<BatchLock> BatchLock::take(const QString& batchFolder, bool share, Outcome* outcome, QString* error)
{
    const QString file = lockFileOf(batchFolder);
    std::lock_guard<std::mutex> guard(holdsMutex());
    if (std::shared_ptr<BatchLock> held = holds().value(file).lock()) {
        *outcome = share ? Outcome::Held : Outcome::InUse;
        return share ? held : nullptr;
    }
    *outcome = Outcome::Failed;
    // The folder of the batch folders comes first: a new program folder has
    // none until a batch is opened.
    const QString folder = QFileInfo(file).absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), ec);
    if (ec) {
        if (error) *error = QStringLiteral("无法建立文件夹【%1】：%2").arg(folder, SystemErrorText(ec));
        return nullptr;
    }
    std::shared_ptr<BatchLock> made(new BatchLock(file));
    QString why;
    switch (made->lock_->lock(0, &why)) {
    case FileLock::Result::Locked:
        holds().insert(file, made);
        *outcome = Outcome::Held;
        return made;
    case FileLock::Result::Busy: *outcome = Outcome::InUse; return nullptr;
    case FileLock::Result::Failed: break;
    }
    if (error) *error = why;
    return nullptr;
}

}  // namespace kavo
