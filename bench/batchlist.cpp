// Batch list at scale: databases of 2 000, 20 000 and 200 000 batches (a
// quarter of them finished, archive numbers and creation times rising as
// batches are registered), and 200 000 batches whose creation times are the
// same but in random order (batches registered with dates typed in or
// carried over from an older system: the search, which lists them by date,
// then reads the rows in no order of the file). For each: the first show of the window (its load
// runs the search), then the search as the operator runs it (查询: the list
// filled and painted, the two counts in the status bar) timed in turn with a
// bare sqlite3 program on its own connection doing at least the same work
// (every row of the search read, each column as text, and the two counts).
// The median of the rounds is printed with its spread.
//
// Goals: the search with the list shown and the counts <= 100 ms at 200 000
// batches; growth no worse than linear (time per batch at 200 000 over the
// time per batch at 20 000 <= 1); at 20 000, and at 200 000 with the dates in
// random order, the search <= 3x the bare program; and handing 20 000 read
// rows to the list and painting it takes less than one screen refresh
// (16.7 ms at 60 Hz).
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "workflow/batch_list.h"
#include "workflow/batch_list_model.h"
#include "workflow/frm_main.h"

#include "interleaved.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <numeric>
#include <random>
#include <cstdio>
#include <sqlite3.h>
#include <string>
#include <vector>

using namespace kavo;

namespace {

struct QuietNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(m.text));
        return MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
};

// A program folder whose database holds `batches` batches: one registered
// every 20 minutes from 2015 on; the oldest quarter finished (exported), the
// others spread over the three working states. With `randomDates` the same
// creation times are given to the batches in random order.
void fillDatabase(const QString& folder, int batches, bool randomDates)
{
    std::vector<int> when(static_cast<size_t>(batches));
    std::iota(when.begin(), when.end(), 0);
    if (randomDates) std::shuffle(when.begin(), when.end(), std::mt19937(2015));
    CloseConnection();
    setProgramFolder(folder);
    CheckConnection();
    Transaction t;
    const QString working[] = {kStateCreated, kStateCatalogued, kStateScanned};
    const QDateTime start(QDate(2015, 1, 5), QTime(8, 0));
    for (int i = 0; i < batches; ++i) {
        const QString state = i < batches / 4 ? kStateExported : working[i % 3];
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID,BatchState,JS,PaperNum,Remark,CreateDate) "
                                      "VALUES(?,?,?,?,?,?)"),
                       {QStringLiteral("WS%1-%2").arg(2015 + i / 40000).arg(i, 6, 10, QChar(u'0')), state, 1 + i % 40,
                        10 + i % 900, i % 4 ? QVariant() : QVariant(QStringLiteral("备注：第%1卷缺页").arg(i)),
                        start.addSecs(qint64(when[size_t(i)]) * 1200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    }
    t.Commit();
}

// The bare program: the search's rows read on a connection of its own (each
// column as text), then the two counts.
struct Bare {
    sqlite3* db = nullptr;
    // With a page cache as large as the program's, so that both read pages
    // from memory after the first round.
    explicit Bare(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        const long long kib = std::max(2048LL, QFileInfo(path).size() / 1024 * 5 / 4);
        sqlite3_exec(db, ("PRAGMA cache_size=-" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
    }
    ~Bare() { sqlite3_close(db); }

    long long scalar(const char* sql, const QByteArray& state)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        sqlite3_bind_text(st, 1, state.constData(), int(state.size()), SQLITE_TRANSIENT);
        const long long n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return n;
    }

    // Rows read.
    int run(const BatchQuery& q)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, q.sql.toUtf8().constData(), -1, &st, nullptr);
        std::vector<QByteArray> params;
        for (const QVariant& p : q.params) params.push_back(p.toString().toUtf8());
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(st, int(i) + 1, params[i].constData(), int(params[i].size()), SQLITE_STATIC);
        size_t bytes = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                bytes += t ? size_t(sqlite3_column_bytes(st, c)) : 0;
            }
            ++rows;
        }
        sqlite3_finalize(st);
        const QByteArray finished = kStateExported.toUtf8();
        const long long counts = scalar("SELECT count(*) FROM T_BatchInfo WHERE BatchState<>?", finished) +
                                 scalar("SELECT count(*) FROM T_BatchInfo WHERE BatchState=?", finished);
        if (bytes == 0 || counts <= 0) std::fprintf(stderr, "bare program read nothing\n");
        return rows;
    }
};

struct Scale {
    int batches;
    bool randomDates;
    bench::Series firstShow;
    bench::Comparison search;
    bench::Series viewFill, readRows, counts;
};

Scale measure(int batches, bool randomDates, int rounds)
{
    Scale s{batches, randomDates, {}, {}, {}, {}, {}};
    QTemporaryDir dir;
    fillDatabase(dir.path(), batches, randomDates);
    CloseConnection();  // the log written into the file
    std::printf("%d batches%s: database %.1f MB\n", batches, randomDates ? ", dates in random order" : "",
                double(QFileInfo(databasePath()).size()) / 1e6);
    const BatchQuery q = BuildBatchQuery(BatchFilter{});
    const int listed = batches - batches / 4;

    std::unique_ptr<frmMain> window;
    // The first show, each round on a new connection and a new window.
    for (int r = 0; r < std::max(3, rounds / 3); ++r) {
        window.reset();
        CloseConnection();
        s.firstShow.values.push_back(bench::timed([&] {
            window = std::make_unique<frmMain>();
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            window->startExportTool = [] {};
            window->show();  // loads: runs the search
            window->repaint();
        }));
    }
    if (window->batches()->rowCount() != listed)
        std::fprintf(stderr, "the list holds %d rows, not %d\n", window->batches()->rowCount(), listed);

    Bare bare(databasePath());
    s.search = bench::interleave(
        rounds,
        [&] {
            window->cmdSearch_Click();
            window->repaint();
        },
        [&] {
            if (bare.run(q) != listed) std::fprintf(stderr, "the bare program read other rows\n");
        });

    // The parts alone: reading the rows, the counts, and the view's part (the
    // read rows handed to the list, then one paint).
    for (int r = 0; r < rounds; ++r) {
        BatchRows rows;
        s.readRows.values.push_back(bench::timed([&] { LoadBatchRows(q, rows); }));
        s.counts.values.push_back(bench::timed([] { CountBatches(); }));
        s.viewFill.values.push_back(bench::timed([&] {
            window->batches()->setRows(std::move(rows));
            window->lstBatchView->setCurrentIndex(window->batches()->index(0, 0));
            window->repaint();
        }));
    }
    window.reset();
    CloseConnection();
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    setNotifier(std::make_unique<QuietNotifier>());
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;

    std::vector<Scale> scales;
    for (const auto& [n, randomDates] : {std::pair{2000, false}, {20000, false}, {200000, false}, {200000, true}}) {
        scales.push_back(measure(n, randomDates, rounds));
        const Scale& s = scales.back();
        const QString name = QStringLiteral("%1 batches%2").arg(n).arg(randomDates ? QStringLiteral(", random dates") : QString());
        bench::printSeries((name + QStringLiteral(", first show")).toStdString(), s.firstShow);
        bench::printRatio((name + QStringLiteral(", search / bare")).toStdString(), s.search);
        bench::printSeries((name + QStringLiteral(", rows read")).toStdString(), s.readRows);
        bench::printSeries((name + QStringLiteral(", counts")).toStdString(), s.counts);
        bench::printSeries((name + QStringLiteral(", view fill")).toStdString(), s.viewFill);
    }
    const Scale &mid = scales[1], &large = scales[2], &shuffled = scales[3];
    // Time per batch at 200 000 over time per batch at 20 000.
    const double growth = (large.search.figure.median() / large.batches) / (mid.search.figure.median() / mid.batches);
    kavo::bench::printLoad();
    bench::printGoal("batchlist-search-200k-ms", large.search.figure.median() * 1000, "<=", 100);
    bench::printGoal("batchlist-growth-per-batch-200k-vs-20k", growth, "<=", 1.0);
    bench::printGoal("batchlist-search-vs-bare-20k", mid.search.ratio.median(), "<=", 3.0);
    bench::printGoal("batchlist-search-vs-bare-200k-random-dates", shuffled.search.ratio.median(), "<=", 3.0);
    bench::printGoal("batchlist-view-fill-20k-ms", mid.viewFill.median() * 1000, "<=", 16.7);
    return 0;
}
