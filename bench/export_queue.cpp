// A long queue in the export window: 2000 committed batches whose folders are
// missing, so every batch fails at once and the run is all list lines and
// database statements. The window's run (progress list shown, scrolled and
// repainted) is timed against the same run without a window, interleaved,
// several repetitions; the median ratio and its spread are printed.
//   goal: window run / headless run <= 1.5
#include "export/batch_export.h"
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_control.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace kavo;
using namespace kavo::orvend;

namespace {

constexpr int kBatches = 2000;
constexpr int kRepetitions = 5;

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double headlessRun(const QString& out)
{
    ExportOptions o;
    o.SavePath = out;
    o.digitsText = QStringLiteral("3");
    imaging::ImageControl control;
    QStringList lines;
    BatchExportRun run(o, control);
    run.addLine = [&](const QString& line, bool) { lines << line; };
    const auto t0 = std::chrono::steady_clock::now();
    run.run();
    const double s = secondsSince(t0);
    if (lines.size() != kBatches * 3 + 1) std::fprintf(stderr, "headless run: %lld lines\n", qlonglong(lines.size()));
    return s;
}

double windowRun(const QString& out)
{
    frmMain w;
    w.SavePath = out;
    w.show();
    QCoreApplication::processEvents();
    const auto t0 = std::chrono::steady_clock::now();
    w.btnRun_Click();
    QCoreApplication::processEvents();
    const double s = secondsSince(t0);
    if (w.listProcessLog->count() != kBatches * 3 + 1)
        std::fprintf(stderr, "window run: %d lines\n", w.listProcessLog->count());
    w.hide();
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    app().title = kOrvendTitle;
    // As in the program: the window lets every event through during a run.
    setEventPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    const QString out = dir.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);
    if (!CheckConnection()) return 1;
    {
        Transaction t;
        for (int i = 0; i < kBatches; ++i)
            Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                           {QStringLiteral("Q%1").arg(i, 5, 10, QChar(u'0')), kStateScanned,
                            QStringLiteral("2026-01-01 08:00:00")});
        t.Commit();
    }

    headlessRun(out);  // warm-up: the first run grows the database's journal
    std::vector<double> ratios, windowTimes, headlessTimes;
    for (int r = 0; r < kRepetitions; ++r) {
        const double h = headlessRun(out);
        const double w = windowRun(out);
        headlessTimes.push_back(h);
        windowTimes.push_back(w);
        ratios.push_back(w / h);
        std::printf("repetition %d: window %.2f s, headless %.2f s, ratio %.2f\n", r + 1, w, h, w / h);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("\n%d failing batches, %d repetitions: median ratio %.2f, spread %.2f .. %.2f\n", kBatches, kRepetitions,
                median, ratios.front(), ratios.back());
    std::printf("GOAL export-queue-window-vs-headless %.2f <= 1.5\n", median);
    return 0;
}
