/*
 * Gives the scanning tests a ScanRunner host that needs no windows, in a fresh program folder for
 * each test. FakeScanScreen holds the document loaded from disk and the selected page. It turns
 * the runner's callbacks into counters and a call list, and lets a test act through onShown at the
 * moment a page is shown. RunnerFixture points the batch root at Batchs/B1 inside the temporary
 * folder, switches to the SANE test backend and clears kept scanner settings before and after each
 * test. Its helpers build a saved document and read back page names, page images and the .tif
 * count from disk.
 */
#pragma once
// A scan runner on a screen without windows: the "page view" is a Document
// loaded from disk, the events are counted. The batch folder is fresh.
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/imaging/image_save.h"
#include "platform/scanner/device_settings.h"
#include "scanning/scan_runner.h"
#include "scanning/scanner_kind.h"
#include "support/fake_scanner.h"
#include "support/sane_test_backend.h"
#include "support/temp_program_folder.h"

#include <QDir>

#include <functional>

namespace kavo::test {

class FakeScanScreen : public ScanScreen {
public:
    // The comma operator runs both parts: the document is dropped and the selection goes back to
    // 0.
    void ClearAll() override { doc.reset(), selected = 0; }
    DocumentPtr Document() override { return doc; }
    void LoadImage(const QString& name, int page) override
    {
        doc = std::make_shared<kavo::Document>();
        // If the load fails, doc is null, the count is 0 and the selection becomes 0.
        if (!doc->LoadDocument(name)) doc.reset();
        const int count = doc ? doc->PageCount() : 0;
        // A page out of range falls back to 1. For example, page 6 of a four-page document selects
        // 1, and so does page 0.
        selected = count == 0 ? 0 : (page < 1 || page > count ? 1 : page);
        // Counts every call, including failed loads.
        ++loads;
    }
    int PageCount() override { return doc ? doc->PageCount() : 0; }
    int SelectedPageNum() override { return selected; }
    void showScanning(bool on) override { scanning = on; }
    void pageShown() override
    {
        calls << QStringLiteral("shown");
        // Lets a test act while the run is still in progress, just after the page is recorded as
        // shown.
        if (onShown) onShown();
    }
    void RefreshScanButtons() override {}
    // The kind is used as an index into the two labels.
    QString scannerLabel(int kind) override { return labels[kind]; }
    void showScanStatus(const QString& text) override { status = text; }
    void ScanedNewDocumentEvent() override { ++newDocEvents; }
    void AppendPageScanedEvent() override { ++appendEvents; }
    void InsertPageScanedEvent() override { ++insertEvents; }
    void AddScanPageScanedEvent() override
    {
        ++pageEvents;
        calls << QStringLiteral("page");
    }

    DocumentPtr doc;
    int selected = 0, loads = 0;
    bool scanning = false;
    QString labels[2] = {QStringLiteral("test:0"), QStringLiteral("test:0")};  // both kinds on one device
    QString status;
    int newDocEvents = 0, appendEvents = 0, insertEvents = 0, pageEvents = 0;
    // "shown" for each page the scan control took, "page" for each stored part.
    QStringList calls;
    std::function<void()> onShown;
};

class RunnerFixture : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        // The base SetUp runs first so that path() resolves inside the fresh folder. Forgetting
        // settings keeps any device settings kept by an earlier test out of this one.
        useSaneTestBackend();
        scanner::forgetAllSettings();
        app().RootPath = path(QStringLiteral("Batchs/B1"));
        QDir().mkpath(app().RootPath);
        ScannerKind = ScannerKindPingBan;
    }
    void TearDown() override
    {
        scanner::forgetAllSettings();
        // ScannerKind is shared state, so it is reset here for the next test.
        ScannerKind = ScannerKindPingBan;
        TempProgramFolder::TearDown();
    }
    // The test backend's first device with these settings.
    static void sane(const QVariantMap& settings)
    {
        QVariantMap all = saneTestDefaults();
        all[QStringLiteral("resolution")] = 100.0;
        // Starts from the backend's defaults with resolution 100, then lets the caller's keys
        // override them. The result is kept for the device test:0.
        for (auto it = settings.begin(); it != settings.end(); ++it) all[it.key()] = it.value();
        scanner::keepSettings(QStringLiteral("test:0"), all);
    }
    static QVariantMap feeder() { return {{QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")}}; }
    // A saved document of `pages` grey pages (width 100 + i); returns its page names.
    QStringList makeDocument(const QString& name, int pages)
    {
        kavo::Document d;
        d.CreateDocument(name);
        QDir().mkpath(GetDocumentFolder(name));
        QStringList names;
        for (int i = 0; i < pages; ++i) {
            // A new name is asked for each page, within the document's own folder.
            const QString page = GeneratePageName(GetDocumentFolder(name));
            imaging::SaveSettings s;
            s.fileName = GetPageImagePath(name, page);
            // Page i is 100 + i wide, so the third page is 102 wide. The save result is not
            // checked here.
            imaging::saveImageFile(fakePage(100 + i, 50, 8, 300), s);
            d.AddPage(page);
            names << page;
        }
        // The list is saved once, after all pages. With 0 pages this writes an empty list over an
        // existing document of that name.
        d.SaveDocument();
        return names;
    }
    static QStringList pagesOf(const QString& name)
    {
        kavo::Document d;
        d.LoadDocument(name);
        QStringList names;
        // Page numbers run from 1 to PageCount.
        for (int i = 1; i <= d.PageCount(); ++i) names << d.GetPage(i);
        return names;
    }
    static imaging::Image pageImage(const QString& doc, int index)
    {
        kavo::Document d;
        d.LoadDocument(doc);
        imaging::ImageControl c;
        c.setImageFile(GetPageImagePath(doc, d.GetPage(index)));
        return c.Picture();
    }
    // .tif files in the document folder.
    static int filesIn(const QString& doc)
    {
        // Counts every .tif file in the folder, whether or not the document lists it.
        return int(QDir(GetDocumentFolder(doc)).entryList({QStringLiteral("*.tif")}, QDir::Files).size());
    }

    FakeScanScreen screen;
};

}  // namespace kavo::test
