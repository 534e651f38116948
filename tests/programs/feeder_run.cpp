// Helper of the scan tests: the scan screen in a process of its own, running
// a feeder run of the SANE test backend into a document of a batch folder.
// Usage: feeder_run <program folder> <batch folder> <document> new|append|insert:<page> <pages>
// It says "stored <pages>" once that many pages of the run are stored, then
// stands still in the middle of the run until it is killed. Exit 1 when the
// run ended before, 2 on wrong arguments.
#include "foundation/core/app_context.h"
#include "foundation/widgets/message_box_notifier.h"
#include "platform/scanner/device_settings.h"
#include "scanning/scan_view.h"
#include "support/sane_test_backend.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() != 6) return 2;
    const QString kind = args[4];
    const int stopAfter = args[5].toInt();

    kavo::setProgramFolder(args[1]);
    kavo::app().RootPath = args[2];
    kavo::installWidgetServices();
    kavo::test::useSaneTestBackend();
    QVariantMap feeder = kavo::test::saneTestDefaults();
    feeder[QStringLiteral("source")] = QStringLiteral("Automatic Document Feeder");
    kavo::scanner::keepSettings(QStringLiteral("test:0"), feeder);

    kavo::ScanView view(nullptr, kavo::scanner::saneBackend());
    view.lblCurrentScannerName[1]->setText(QStringLiteral("test:0"));
    view.chkShowScanDlg->setChecked(false);
    view.setShowScan_面板(true);
    view.setIsAppendAllPage(true);
    view.setIsInsertAllPage(true);
    const int page = kind.startsWith(QLatin1String("insert:")) ? kind.mid(7).toInt() : 1;
    view.LoadImage(args[3], int16_t(page));

    int stored = 0;
    QObject::connect(&view, &kavo::ScanView::AddScanPageScanedEvent, [&] {
        if (++stored < stopAfter) return;
        std::printf("stored %d\n", stored);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    if (kind == QLatin1String("new"))
        view.btnDoubleScanNewDoc->click();
    else if (kind == QLatin1String("append"))
        view.btnDoubleScanAppendPage->click();
    else if (page > 0)
        view.btnDoubleScanInsertPage->click();
    else
        return 2;
    std::printf("ended after %d\n", stored);
    return 1;
}
