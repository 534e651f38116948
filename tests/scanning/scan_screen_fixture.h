/*
 * Builds a scan screen over a fake backend with one flatbed source named "flat" and a three-page
 * document "doc" loaded, its operation panel shown. Tests read stored values with ini(), which
 * yields "<missing>" for an absent key, and collect shown message texts with boxTexts(). TearDown
 * destroys the view before the base fixture tears down.
 */
#pragma once
// The scan screen with its image-operation panel over a document of three
// pages.
#include "runner_fixture.h"

#include "foundation/core/settings.h"
#include "scanning/scan_view.h"
#include "support/modal_answers.h"

#include <QSettings>

namespace kavo::test {

class ScanScreenFixture : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("flat"));
        source->feeder = false;
        view = std::make_unique<ScanView>(nullptr, backend);
        view->resize(1100, 760);
        names = makeDocument(QStringLiteral("doc"), 3);
        view->LoadImage(QStringLiteral("doc"));
        view->setShow面板_IO(true);
    }
    void TearDown() override
    {
        view.reset();
        RunnerFixture::TearDown();
    }
    // A stored value, read without writing anything back.
    static QString ini(const QString& section, const QString& key)
    {
        const QSettings file(app().IniPath, QSettings::IniFormat);
        return file.value(section + QLatin1Char('/') + key, QStringLiteral("<missing>")).toString();
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const Message& m : boxes->shown) texts << m.text;
        return texts;
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    std::unique_ptr<ScanView> view;
    QStringList names;
};

}  // namespace kavo::test
