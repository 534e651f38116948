#pragma once
// A test fixture: a fresh temporary program folder (data.ini, Kavo.dll, Log,
// Batchs live there), a scripted notifier and a fixed clock.
#include "foundation/core/app_context.h"
#include "support/scripted_notifier.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo::test {

class TempProgramFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path inside the program folder.
    QString path(const QString& relative) const;
    // Text of a file (UTF-8), empty when missing.
    static QString readText(const QString& file);
    static bool writeText(const QString& file, const QString& text);

    QTemporaryDir dir;
    ScriptedNotifier* boxes = nullptr;
    QDateTime clockTime;  // what now() returns; tests may change it
};

}  // namespace kavo::test
