/*
 * Gives each test a fresh temporary program folder, a scripted notifier and a clock that returns
 * clockTime. SetUp installs all three before the test body. TearDown removes the clock and the
 * notifier and clears RootPath, so no global setting points into a folder that is about to be
 * deleted.
 */
#include "support/temp_program_folder.h"

#include "foundation/core/clock.h"
#include "foundation/core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavo::test {

void TempProgramFolder::SetUp()
{
    // A failed ASSERT returns from SetUp before anything global points at the folder, and the test
    // body is then skipped.
    ASSERT_TRUE(dir.isValid());
    setProgramFolder(dir.path());
    app().title = kKavoTitle;
    boxes = &installScriptedNotifier();
    clockTime = QDateTime(QDate(2026, 12, 10), QTime(19, 23, 53));
    // The lambda reads clockTime on every call, so a test that changes clockTime moves now() at
    // once.
    setClock([this] { return clockTime; });
    resetNameCounters();
}

void TempProgramFolder::TearDown()
{
    setClock(nullptr);
    setNotifier(nullptr);
    app().RootPath.clear();
}

QString TempProgramFolder::path(const QString& relative) const { return dir.path() + u'/' + relative; }

QString TempProgramFolder::readText(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

bool TempProgramFolder::writeText(const QString& file, const QString& text)
{
    // Parent folders are made first; if mkpath fails, that shows up as the open below failing.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.toUtf8()) >= 0;
}

}  // namespace kavo::test
