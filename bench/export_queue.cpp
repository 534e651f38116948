// A long queue in the export window: 2000 committed batches whose folders are
// missing, so every batch fails at once and the run is all list lines and
// database statements. The window's run (progress list shown, scrolled and
// repainted) is timed in turn with the same run without a window, round
// after round; the median ratio and its spread are printed.
//   goal: window run / headless run <= 1.5
#include "export/batch_export.h"
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "platform/imaging/image_control.h"

#include "interleaved.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kavo;
using namespace kavo::orvend;

namespace {

constexpr int kBatches = 2000;

void headlessRun(const QString& out)
{
    ExportOptions o;
    o.SavePath = out;
    o.digitsText = QStringLiteral("3");
    imaging::ImageControl control;
    QStringList lines;
    BatchExportRun run(o, control);
    run.addLine = [&](const QString& line, bool) { lines << line; };
    run.run();
    if (lines.size() != kBatches * 3 + 1) std::fprintf(stderr, "headless run: %lld lines\n", qlonglong(lines.size()));
}

void windowRun(frmMain& w)
{
    w.btnRun_Click();
    QCoreApplication::processEvents();
    if (w.listProcessLog->count() != kBatches * 3 + 1)
        std::fprintf(stderr, "window run: %d lines\n", w.listProcessLog->count());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
    frmMain w;
    w.SavePath = out;
    w.show();
    QCoreApplication::processEvents();
    headlessRun(out);  // warm-up: the first run grows the database's journal

    const bench::Comparison c = bench::interleave(rounds, [&] { windowRun(w); }, [&] { headlessRun(out); });
    std::printf("%d failing batches\n", kBatches);
    bench::printRatio("queue in the window / headless loop", c, "s", 1);
    kavo::bench::printLoad();
    bench::printGoal("export-queue-window-vs-headless", c.ratio.median(), "<=", 1.5);
    return 0;
}
