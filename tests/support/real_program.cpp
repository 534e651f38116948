#include "support/real_program.h"

#include <QFile>
#include <QProcessEnvironment>

#include <unistd.h>

namespace kavo::test {

namespace {
constexpr int kQuietLimitMs = 60000;  // a program silent this long hangs
}

RealProgram::RealProgram(const QString& program, const QString& programFolder)
    : program_(program), folder_(programFolder)
{
}

RealProgram::~RealProgram()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool RealProgram::start()
{
    const QString built = QStringLiteral(KAVO_BIN_DIR "/") + program_;
    const QString placed = folder_ + u'/' + program_;
    if (!QFile::exists(placed) && ::link(QFile::encodeName(built).constData(), QFile::encodeName(placed).constData()) != 0 &&
        !QFile::copy(built, placed)) {
        why_ = QStringLiteral("cannot put ") + built + QStringLiteral(" into ") + folder_;
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KAVO_TEST_PLUGINS_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("kavowindowdriver"));
    env.insert(QStringLiteral("SANE_CONFIG_DIR"), noScanners_.path());  // no scanner is asked
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(folder_);
    process_.start(placed, {});
    if (!process_.waitForStarted(30000)) {
        why_ = process_.errorString();
        return false;
    }
    return true;
}

QString RealProgram::command(const QString& line)
{
    process_.write(line.toUtf8() + '\n');
    for (;;) {
        while (process_.canReadLine()) {
            const QString said = QString::fromUtf8(process_.readLine()).chopped(1);
            if (said.startsWith(QLatin1String("driver: "))) return said.mid(8);
        }
        if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(kQuietLimitMs)) {
            why_ = QStringLiteral("no answer to \"%1\"; the program said: %2")
                       .arg(line, QString::fromUtf8(process_.readAllStandardError()));
            return QString();
        }
    }
}

bool RealProgram::ended()
{
    if (!process_.waitForFinished(kQuietLimitMs)) {
        why_ = QStringLiteral("the program did not end");
        return false;
    }
    why_ = QString::fromUtf8(process_.readAllStandardError());
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

}  // namespace kavo::test
