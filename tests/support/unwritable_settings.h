#pragma once
// The two ways data.ini refuses a write in an operator's day, for tables of
// cases: the disk is full (a small file system under the program folder), or
// the other program holds the file's lock (the ini_writer tool as a second
// process, whose path the test target passes as KAVO_INI_WRITER). Each with
// the step that mends it.
#include "support/small_disk.h"

#include <QProcess>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace kavo::test {

struct SettingsFailure {
    const char* name;
    std::function<void()> fail, mend;
};

inline std::vector<SettingsFailure> settingsFailures(SmallDisk& disk, QProcess& holder, const QString& iniPath,
                                                     const char* holderName)
{
    return {
        {"full disk", [&disk] { ASSERT_TRUE(disk.leaveFree(0)); }, [&disk] { disk.freeBallast(); }},
        {holderName,
         [&holder, iniPath] {
             holder.start(QStringLiteral(KAVO_INI_WRITER), {iniPath, QStringLiteral("hold")});
             ASSERT_TRUE(holder.waitForReadyRead(20000));
             ASSERT_EQ(holder.readLine(), QByteArray("held\n"));
         },
         [&holder] {
             holder.kill();
             holder.waitForFinished(10000);
         }},
    };
}

}  // namespace kavo::test
