// One database write while another process on the machine holds 20 000 POSIX
// locks on a file of its own (a busy file server), timed in turn with the same
// write while that process holds none. Before each write the connection makes
// sure it still holds its own locks on the database (a lost lock must stop the
// write); that check must not grow with the locks other processes hold.
//
// The write is the remark dialog's: a batch's remark stored through
// AddBatchRemark (the connection's probe, then one UPDATE committed on its own
// into the write-ahead log). Each figure is the median time of one write over
// a run of writes; the reference does the same writes in the same program
// folder, only without the other process's locks.
//
// The kernel's lock calls themselves slow down with many locks on the machine
// while anybody reads /proc/locks (the reader holds every lock call of the
// machine back for the whole list), which a shared machine may well do. So the
// same statements are also timed on a bare SQLite connection of their own (a
// database file of the same tables beside ours, no check of ours): its ratio
// shows what the machine adds to any write, and the last ratio what our write
// costs beside the bare one under the same foreign locks.
//
// Goals: one write with the 20 000 foreign locks held <= 1.5x the write
// without; and with them held, <= 1.5x the bare write.
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"

#include "interleaved.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kavo;

namespace {

constexpr int kForeignLocks = 20000;
constexpr int kWritesPerSample = 10;

struct QuietNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(m.text));
        return MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
};

// The other process: on 'h' it takes kForeignLocks one-byte locks on its file
// (every other byte, so that the kernel keeps them apart), on 'f' it lets them
// all go, on 'q' it ends; it answers each command with 'k' once done.
[[noreturn]] void holdLocks(const char* file, int commands, int answers)
{
    const int fd = ::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    char command = 0;
    while (fd >= 0 && ::read(commands, &command, 1) == 1 && command != 'q') {
        struct flock range {};
        range.l_whence = SEEK_SET;
        if (command == 'h') {
            range.l_type = F_WRLCK;
            range.l_len = 1;
            for (int i = 0; i < kForeignLocks; ++i) {
                range.l_start = 2 * off_t(i);
                if (::fcntl(fd, F_SETLK, &range) != 0) std::_Exit(3);
            }
        } else {
            range.l_type = F_UNLCK;  // the whole file
            if (::fcntl(fd, F_SETLK, &range) != 0) std::_Exit(3);
        }
        if (::write(answers, "k", 1) != 1) std::_Exit(3);
    }
    std::_Exit(fd >= 0 ? 0 : 2);
}

struct OtherProcess {
    pid_t pid = -1;
    int commands = -1, answers = -1;
    bool holding = false;

    void tell(char command)
    {
        char answer = 0;
        if (::write(commands, &command, 1) != 1 || ::read(answers, &answer, 1) != 1 || answer != 'k') {
            std::fprintf(stderr, "the lock-holding process does not answer\n");
            std::exit(1);
        }
    }
    void hold(bool on)
    {
        if (on != holding) tell(on ? 'h' : 'f');
        holding = on;
    }
};

// The bare SQLite connection: the batch table alone, in the same journal mode,
// written by the same two statements (the probe, then the update).
struct Bare {
    sqlite3* db = nullptr;
    sqlite3_stmt* probe = nullptr;
    sqlite3_stmt* update = nullptr;
    explicit Bare(const QString& file)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA journal_size_limit=4194304;"
                         "CREATE TABLE T_BatchInfo(BatchID TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,"
                         " BatchState TEXT COLLATE NOCASE, JS INTEGER, PaperNum INTEGER, Remark TEXT, CreateDate TEXT);"
                         "INSERT INTO T_BatchInfo(BatchID,BatchState) VALUES('WS2026-000001','创建档案');",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "Select '1'", -1, &probe, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "UPDATE T_BatchInfo SET Remark=? WHERE BatchID=?", -1, &update, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare connection: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_busy_timeout(db, 10000);
    }
    ~Bare()
    {
        sqlite3_finalize(probe);
        sqlite3_finalize(update);
        sqlite3_close(db);
    }
    void write(const QByteArray& remark)
    {
        while (sqlite3_step(probe) == SQLITE_ROW) {
        }
        sqlite3_reset(probe);
        sqlite3_bind_text(update, 1, remark.constData(), int(remark.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, "WS2026-000001", -1, SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE) std::exit(1);
        sqlite3_reset(update);
    }
};

// How many POSIX locks the kernel lists for the machine.
int posixLocksListed()
{
    std::FILE* f = std::fopen("/proc/locks", "r");
    if (!f) return -1;
    int n = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f))
        if (std::strstr(line, " POSIX ")) ++n;
    std::fclose(f);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    // The other process is forked before anything else runs here.
    char lockedFile[] = "/tmp/kavo-bench-foreign-locks-XXXXXX";
    const int made = ::mkstemp(lockedFile);
    if (made < 0) return 1;
    ::close(made);
    int toOther[2], fromOther[2];
    if (::pipe(toOther) != 0 || ::pipe(fromOther) != 0) return 1;
    OtherProcess other;
    other.pid = ::fork();
    if (other.pid < 0) return 1;
    if (other.pid == 0) {
        ::close(toOther[1]);
        ::close(fromOther[0]);
        holdLocks(lockedFile, toOther[0], fromOther[1]);
    }
    ::close(toOther[0]);
    ::close(fromOther[1]);
    other.commands = toOther[1];
    other.answers = fromOther[0];

    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    setNotifier(std::make_unique<QuietNotifier>());
    QTemporaryDir folder;
    setProgramFolder(folder.path());
    app().title = kKavoTitle;
    const QString batch = QStringLiteral("WS2026-000001");
    if (!AddBatchInfo(batch)) return 1;

    Bare bare(folder.filePath(QStringLiteral("bare.db")));

    int written = 0;
    // The median time of one write over a run of writes.
    auto writes = [&](const std::function<void()>& write) {
        std::vector<double> times;
        for (int i = 0; i < kWritesPerSample; ++i) times.push_back(bench::timed(write));
        return bench::median(times);
    };
    auto kavoWrite = [&] {
        if (!AddBatchRemark(batch, QStringLiteral("备注 %1").arg(++written))) std::exit(1);
    };
    auto bareWrite = [&] { bare.write(QStringLiteral("备注 %1").arg(++written).toUtf8()); };
    // Warm: the connections open, the pages cached.
    writes(kavoWrite);
    writes(bareWrite);

    other.hold(true);
    const int listed = posixLocksListed();
    std::printf("POSIX locks listed by the kernel while the other process holds its locks: %d\n", listed);
    if (listed < kForeignLocks) return 1;

    bench::Comparison withVsWithout, bareWithVsWithout, withVsBare;
    for (int r = 0; r < rounds; ++r) {
        double kavoWith = 0, kavoWithout = 0, bareWith = 0, bareWithout = 0;
        const auto runWith = [&] {
            other.hold(true);
            kavoWith = writes(kavoWrite);
            bareWith = writes(bareWrite);
        };
        const auto runWithout = [&] {
            other.hold(false);
            bareWithout = writes(bareWrite);
            kavoWithout = writes(kavoWrite);
        };
        if (r % 2) {
            runWithout();
            runWith();
        } else {
            runWith();
            runWithout();
        }
        auto add = [](bench::Comparison& c, double figure, double reference) {
            c.figure.values.push_back(figure);
            c.reference.values.push_back(reference);
            c.ratio.values.push_back(reference > 0 ? figure / reference : 0);
        };
        add(withVsWithout, kavoWith, kavoWithout);
        add(bareWithVsWithout, bareWith, bareWithout);
        add(withVsBare, kavoWith, bareWith);
    }
    if (::write(other.commands, "q", 1) != 1) return 1;
    ::waitpid(other.pid, nullptr, 0);
    ::unlink(lockedFile);
    CloseConnection();

    bench::printRatio("write, 20000 foreign locks vs none", withVsWithout);
    bench::printRatio("bare write, 20000 foreign locks vs none", bareWithVsWithout);
    bench::printRatio("write vs bare, 20000 foreign locks", withVsBare);
    bench::printLoad();
    bench::printGoal("database-write-20000-foreign-locks-vs-none", withVsWithout.ratio.median(), "<=", 1.5);
    bench::printGoal("database-write-vs-bare-20000-foreign-locks", withVsBare.ratio.median(), "<=", 1.5);
    return 0;
}
