#pragma once
// One running instance per program and program folder. The instance that
// claims the name listens on a local socket; a later process finds it there
// and ends, and other programs ask it through the same socket to show itself.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

namespace kavo::ipc {

// The socket name of a program: made from its title and program folder, so
// that two installations (and test runs) never meet, and kept to plain
// characters that every platform accepts.
QString serverName(const QString& title, const QString& programFolder);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // lockFolder holds the lock file that decides which process is the
    // instance (the program folder).
    SingleInstance(const QString& name, const QString& lockFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance and listens; false when
    // another live instance holds the name, or when the name cannot be taken
    // (failure() then says why).
    bool claim();
    // Why the last claim() failed although no live instance holds the name
    // (the lock folder cannot be written, the socket cannot be made); empty
    // when another instance runs.
    QString failure() const { return failure_; }

signals:
    // Another program asked the running instance to show its window.
    void showRequested();

private:
    void onNewConnection();

    QString name_;
    QString lockFolder_;
    QString failure_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

// Asks the instance listening on name to show itself; true when it answered
// within timeoutMs.
bool requestShow(const QString& name, int timeoutMs = 2000);

}  // namespace kavo::ipc
