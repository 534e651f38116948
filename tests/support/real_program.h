#pragma once
// A built program (build/bin/Kavo or build/bin/Orvend) run as the operator
// runs it, from a program folder of the test's own: a program's folder is the
// one it was started from, so the program file is linked (or copied) into the
// folder. The window driver (tests/programs/window_driver.cpp) is loaded into
// it, and the test works its windows through the driver's commands:
//
//     RealProgram orvend(QStringLiteral("Orvend"), dir.path());
//     ASSERT_TRUE(orvend.start());
//     EXPECT_EQ(orvend.command("wait frmMain"), "shown frmMain");
//     EXPECT_EQ(orvend.command("click btnExit"), "clicked btnExit");
//     EXPECT_TRUE(orvend.ended());
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kavo::test {

class RealProgram {
public:
    RealProgram(const QString& program, const QString& programFolder);
    ~RealProgram();  // a program still running is killed
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    // False, with the reason in why(), when the program could not be put into
    // the folder or started.
    bool start();
    // Sends one driver command and returns the driver's answer without its
    // "driver: " ("shown frmMain", "unexpected box ..."); empty when the
    // program ended or said nothing for a minute (a hang, see why()).
    QString command(const QString& line);
    // True when the program ended by itself with exit code 0.
    bool ended();
    QString why() const { return why_; }

private:
    QString program_, folder_, why_;
    QTemporaryDir noScanners_;
    QProcess process_;
};

}  // namespace kavo::test
