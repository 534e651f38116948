#include "platform/ipc/single_instance.h"

#include "platform/fs/system_error_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavo::ipc {

namespace {
const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";

// True when a process listens on the name.
bool answers(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    const bool connected = socket.waitForConnected(500);
    socket.abort();
    return connected;
}

}  // namespace

QString serverName(const QString& title, const QString& programFolder)
{
    const QString folder = QDir::cleanPath(QDir(programFolder).absolutePath());
    const QByteArray key = (title + u'\n' + folder + u'\n' + qEnvironmentVariable("USER")).toUtf8();
    return QStringLiteral("kavo-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(24));
}

SingleInstance::SingleInstance(const QString& name, const QString& lockFolder, QObject* parent)
    : QObject(parent), name_(name), lockFolder_(lockFolder)
{
}

SingleInstance::~SingleInstance()
{
    if (server_) server_->close();
}

bool SingleInstance::claim()
{
    if (server_) return true;
    // The lock file decides who is the instance, also when two processes start
    // at the same moment; a lock left by a crashed process is taken over.
    failure_.clear();
    const QString lockPath = QDir(lockFolder_).filePath(name_ + QStringLiteral(".lock"));
    lock_ = std::make_unique<QLockFile>(lockPath);
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const bool held = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        // Only a live instance counts as one: a lock file that cannot be made
        // (a folder that cannot be written) is a failure of its own, unless
        // an instance answers on the name all the same.
        if (!held && !answers(name_)) {
            const QByteArray name = QFile::encodeName(lockPath);
            const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            const int why = errno;
            if (fd >= 0) ::close(fd);
            failure_ = QStringLiteral("无法建立锁文件【%1】").arg(lockPath);
            if (fd < 0) failure_ += u'\uff1a' + SystemErrorText(why);
        }
        return false;
    }
    QLocalServer::removeServer(name_);  // a socket file left by a crashed instance
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        failure_ = server->errorString();
        delete server;
        lock_->unlock();
        lock_.reset();
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kShow) {
                    emit showRequested();
                    socket->write(kShown);
                    socket->flush();
                }
            }
        });
    }
}

bool requestShow(const QString& name, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    const bool answered = socket.readLine() == kShown;
    socket.disconnectFromServer();
    return answered;
}

}  // namespace kavo::ipc
