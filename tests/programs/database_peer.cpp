// Helper of the two-program tests: the other program on a program folder's
// database, in a process of its own.
// Usage:
//   database_peer <program folder> kavo|orvend write <batch>
//       writes as that program does and ends, so that its connection closes
//       (and checkpoints when it finds itself the last user): the main
//       program registers <batch> with a remark, the export tool marks the
//       existing <batch> exported;
//   database_peer <program folder> kavo delete <batch>
//       deletes <batch> as the main program's batch list does once its
//       question is answered OK (rows, log rows and folder);
//   database_peer <program folder> kavo|orvend list
//       prints every batch as "BatchID|BatchState|Remark", one a line, sorted;
//   database_peer <program folder> plain
//       the same read through SQLite alone, then "integrity:<result>";
//   database_peer <program folder> kavo watch <batch>
//       holds the database's write lock and says "writing"; then looks, without
//       taking it, whether somebody holds <batch>'s batch lock, until somebody
//       does ("batch locked", exit code 0) or for 20 s ("batch not locked",
//       exit code 1), and lets the database go. A program that writes the
//       batch under its lock waits for the database meanwhile, lock held.
// Exit code 0 when every step succeeded.
#include "foundation/core/app_context.h"
#include "foundation/core/batch_lock.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "workflow/batch_list.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace {

void print(const QString& line) { std::printf("%s\n", line.toUtf8().constData()); }

int plainRead(const QString& folder)
{
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/Kavo.dll"));
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 10000);
    int rc = 0;
    auto run = [&](const char* sql, const QString& prefix) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            rc = 1;
            return;
        }
        int step;
        while ((step = sqlite3_step(st)) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
            print(prefix + columns.join(u'|'));
        }
        if (step != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            rc = 1;
        }
        sqlite3_finalize(st);
    };
    run("SELECT BatchID, ifnull(BatchState,''), ifnull(Remark,'') FROM T_BatchInfo ORDER BY BatchID", QString());
    run("PRAGMA integrity_check", QStringLiteral("integrity:"));
    sqlite3_close(db);
    return rc;
}

// True when somebody holds a lock on the file; nothing is taken or made.
bool lockedBySomebody(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

int watchBatchLock(const QString& batch)
{
    if (!kavo::CheckConnection()) return 1;
    kavo::Transaction writing;
    print(QStringLiteral("writing"));
    std::fflush(stdout);
    const QString lockFile = kavo::BatchLock::lockFileOf(kavo::GetBatchFolder(batch));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool seen = false;
    while (!(seen = lockedBySomebody(lockFile)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    print(seen ? QStringLiteral("batch locked") : QStringLiteral("batch not locked"));
    writing.Commit();
    return seen ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() < 3) return 2;
    kavo::setProgramFolder(args[1]);
    if (args[2] == QLatin1String("plain")) return plainRead(args[1]);
    if (args.size() < 4) return 2;
    const bool exportTool = args[2] == QLatin1String("orvend");
    kavo::app().title = exportTool ? kavo::kOrvendTitle : kavo::kKavoTitle;

    if (args[3] == QLatin1String("write") && args.size() == 5) {
        const QString batch = args[4];
        if (exportTool) return kavo::UpdateBatchInfo(batch, kavo::kStateExported, kavo::DbReport::LogLine) ? 0 : 1;
        const bool ok = kavo::AddBatchInfo(batch) && kavo::AddBatchRemark(batch, QStringLiteral("remark of ") + batch) &&
                        kavo::UpdateBatchInfo(batch, kavo::kStateScanned, kavo::DbReport::LogLine);
        return ok ? 0 : 1;
    }
    if (args[3] == QLatin1String("delete") && args.size() == 5 && !exportTool) {
        try {
            return kavo::DeleteBatch(args[4]) ? 0 : 1;
        } catch (const kavo::DbError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (args[3] == QLatin1String("watch") && args.size() == 5 && !exportTool) {
        try {
            return watchBatchLock(args[4]);
        } catch (const kavo::DbError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (args[3] == QLatin1String("list")) {
        kavo::RecordSet rs;
        if (!kavo::QueryRecordset(rs,
                                  QStringLiteral("SELECT BatchID, ifnull(BatchState,'') AS S, ifnull(Remark,'') AS R "
                                                 "FROM T_BatchInfo ORDER BY BatchID"),
                                  {}, nullptr))
            return 1;
        for (const kavo::Row& row : rs)
            print(row.text(QStringLiteral("BatchID")) + u'|' + row.text(QStringLiteral("S")) + u'|' +
                  row.text(QStringLiteral("R")));
        return 0;
    }
    return 2;
}
