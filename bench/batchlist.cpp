// Batch list: 20 000 batches in the database; the search fills the list and
// shows the counts, beside a bare SELECT of the same rows (sqlite3 directly,
// every column read as text) in the same run. Figure and reference alternate;
// the median ratio and its spread are printed.
//
// The list is a model/view list: the search reads the rows into memory and the
// view asks only for the rows it paints. Goals:
//   batchlist-search-vs-bare-select: search + counts + one paint <= 3x the bare SELECT;
//   batchlist-view-fill-ms: handing the 20 000 read rows to the list and painting it
//     takes less than one screen refresh (16.7 ms at 60 Hz).
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "workflow/batch_list.h"
#include "workflow/batch_list_model.h"
#include "workflow/frm_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

using namespace kavo;

namespace {

constexpr int kBatches = 20000;
constexpr int kRounds = 15;

struct QuietNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(m.text));
        return MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
};

void fillDatabase()
{
    CheckConnection();
    Transaction t;
    const QString states[] = {kStateCreated, kStateCatalogued, kStateScanned};
    for (int i = 0; i < kBatches; ++i)
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID,BatchState,JS,PaperNum,Remark,CreateDate) "
                                      "VALUES(?,?,?,?,?,?)"),
                       {QStringLiteral("WS-2024-%1").arg(i, 6, 10, QChar(u'0')), states[i % 3], 1 + i % 40, 10 + i % 900,
                        i % 4 ? QVariant() : QVariant(QStringLiteral("备注%1").arg(i)),
                        QStringLiteral("2024-%1-%2 %3:%4:00")
                            .arg(1 + i % 12, 2, 10, QChar(u'0'))
                            .arg(1 + i % 28, 2, 10, QChar(u'0'))
                            .arg(i % 24, 2, 10, QChar(u'0'))
                            .arg(i % 60, 2, 10, QChar(u'0'))});
    t.Commit();
}

// The same rows as the search reads them, through a connection of its own.
double bareSelectMs(sqlite3* db, const BatchQuery& q)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, q.sql.toUtf8().constData(), -1, &st, nullptr);
    const QByteArray state = q.params[0].toString().toUtf8();
    sqlite3_bind_text(st, 1, state.constData(), int(state.size()), SQLITE_TRANSIENT);
    size_t bytes = 0;
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 6; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            bytes += t ? size_t(sqlite3_column_bytes(st, c)) : 0;
        }
        ++rows;
    }
    sqlite3_finalize(st);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rows != kBatches || bytes == 0) std::fprintf(stderr, "bare select read %d rows\n", rows);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    setNotifier(std::make_unique<QuietNotifier>());
    fillDatabase();

    frmMain window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.startExportTool = [] {};
    window.show();  // loads: runs the search once
    QApplication::processEvents();
    if (window.batches()->rowCount() != kBatches) {
        std::fprintf(stderr, "the list holds %d rows\n", window.batches()->rowCount());
        return 1;
    }

    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(databasePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const BatchQuery q = BuildBatchQuery(BatchFilter{});

    std::vector<double> search, bare, ratios, viewFill;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        timer.start();
        window.cmdSearch_Click();
        window.repaint();
        const double s = double(timer.nsecsElapsed()) / 1e6;
        const double b = bareSelectMs(db, q);
        search.push_back(s);
        bare.push_back(b);
        ratios.push_back(s / b);

        // The view's part alone: the read rows handed to the list, then one paint.
        BatchRows rows;
        LoadBatchRows(q, rows);
        timer.start();
        window.batches()->setRows(std::move(rows));
        window.lstBatchView->setCurrentIndex(window.batches()->index(0, 0));
        window.repaint();
        viewFill.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    sqlite3_close(db);
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("search+counts+paint: median %.2f ms; bare SELECT: median %.2f ms (%d rows, %d rounds)\n",
                median(search), median(bare), kBatches, kRounds);
    std::printf("ratio: median %.2f, spread %.2f..%.2f\n", median(ratios), *lo, *hi);
    const auto [vlo, vhi] = std::minmax_element(viewFill.begin(), viewFill.end());
    std::printf("view fill + paint: median %.2f ms, spread %.2f..%.2f ms\n", median(viewFill), *vlo, *vhi);
    std::printf("GOAL batchlist-search-vs-bare-select %.2f <= 3.00\n", median(ratios));
    std::printf("GOAL batchlist-view-fill-ms %.2f <= 16.7\n", median(viewFill));
    return 0;
}
