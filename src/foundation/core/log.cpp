/*
 * Builds each log entry from one reading of the clock and the application title, and appends it
 * with a single append-mode open and write. The file's day and the entry's stamp come from that
 * same reading, so an entry written just after midnight lands in the new day's file with a
 * matching stamp. A failed open or short write loses the entry without notice; the box step runs
 * regardless.
 */
#include "foundation/core/log.h"

#include "foundation/core/app_context.h"
#include "foundation/core/clock.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/notifier.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace kavo {

namespace {
QString dailyLogPathAt(const QDateTime& t)
{
    return logFolder() + u'/' + t.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}
}  // namespace

QString dailyLogPath() { return dailyLogPathAt(now()); }

void WriteLog(const QString& message, const QString& source, bool showBox, const QString& logFile)
{
    const QDateTime t = now();
    const QString path = logFile.isEmpty() ? dailyLogPathAt(t) : logFile;  // the entry's own day
    QDir().mkpath(logFolder());
    if (!logFile.isEmpty()) QDir().mkpath(QFileInfo(logFile).absolutePath());

    const QString entry = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + app().title +
                          QStringLiteral(" - ") + source + u':' + message + QStringLiteral("\r\n\r\n");
    const QByteArray bytes = entry.toUtf8();
    // O_APPEND puts every write at the current end of the file even while another process appends;
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t off = 0;
        while (off < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.constData() + off, size_t(bytes.size() - off));
            // An error or a zero-length write ends the loop, dropping the rest of the entry rather
            // than retrying.
            if (w <= 0) break;
            off += w;
        }
        ::close(fd);
    }
    // Inside a failure report the message is the cause its owner tells.
    if (showBox) failureBox(Message{message, source, MsgIcon::Critical, MsgButtons::Ok}, message);
}

}  // namespace kavo
