// The source choice and the driver dialog of the scanner session.
#include "platform/scanner/device_settings.h"
#include "platform/scanner_dialogs/scanner_dialogs.h"
#include "support/fake_scanner.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::scanner;

// The first dialog lives in its own block and is rejected after row 1 was picked, so a rejected
// choice never reaches the session; only the second dialog, closed with its Ok button, moves the
// current source from 0 to 1.
TEST(ScannerDialogs, SourceChoiceSelectsTheChosenSourceAndCancelKeepsTheOld)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    backend->add(QStringLiteral("one"));
    backend->add(QStringLiteral("two"));
    ScannerSession session(backend);
    {
        ScannerSourceDialog dialog(session);
        ASSERT_EQ(dialog.lstSources->count(), 2);
        EXPECT_EQ(dialog.lstSources->currentRow(), 0);
        dialog.lstSources->setCurrentRow(1);
        dialog.reject();
    }
    EXPECT_EQ(session.CurrentSourceIndex(), 0);
    ScannerSourceDialog dialog(session);
    dialog.lstSources->setCurrentRow(1);
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(session.CurrentSourceIndex(), 1);
}

TEST(ScannerDialogs, DriverDialogSetsAndKeepsTheValuesPerSource)
{
    // Kept settings are held apart from any one session, so they are cleared before and after to
    // keep values from other tests out.
    forgetAllSettings();
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto source = backend->add(QStringLiteral("dev"));
    ScannerSession session(backend);
    session.OpenSession();
    ScannerDriverDialog dialog(*session.device());
    auto* resolution = qobject_cast<QDoubleSpinBox*>(dialog.editor(OptionName::Resolution));
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(dialog.editor(OptionName::Mode), nullptr);  // the fake has no mode
    resolution->setValue(240);
    // Accepting writes 240 both to the fake source and to the settings kept under the source's
    // name "dev".
    dialog.accept();
    EXPECT_EQ(source->settings.value(OptionName::Resolution).toDouble(), 240.0);
    EXPECT_EQ(keptSettings(QStringLiteral("dev")).value(OptionName::Resolution).toDouble(), 240.0);

    // The fake's settings are wiped first, so the 240 seen after reopening can only come from the
    // kept value.
    source->settings.clear();
    session.OpenSession();  // a new session on the same source gets the kept value
    EXPECT_EQ(source->settings.value(OptionName::Resolution).toDouble(), 240.0);
    forgetAllSettings();
}
