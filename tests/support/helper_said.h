#pragma once
// The helper programs of the two-program tests (tests/programs) tell what they
// did on lines of their own ("held", "committed", "standing").
#include <QByteArray>
#include <QProcess>

namespace kavo::test {

// True once the helper process said `what` on a line of its own.
inline bool said(QProcess& helper, const char* what)
{
    while (helper.waitForReadyRead(30000) || helper.canReadLine())
        while (helper.canReadLine())
            if (helper.readLine() == QByteArray(what) + '\n') return true;
    return false;
}

}  // namespace kavo::test
