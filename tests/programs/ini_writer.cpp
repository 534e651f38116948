// Helper of the settings tests: one of several programs writing data.ini at once.
// Usage: ini_writer <file> <key prefix> <count>   writes <prefix><i>=<i>; exit 0 when every write succeeded
//        ini_writer <file> hold                   takes the file's lock, says "held" and waits to be killed
#include "platform/ini/ini_file.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() == 3 && args[2] == QLatin1String("hold")) {
        kavo::ini::WriteLock lock(args[1]);
        QString error;
        if (!lock.lock(10000, &error)) return 3;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (args.size() != 4) return 2;
    const int count = args[3].toInt();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        QString error;
        if (!kavo::ini::write(args[1], QStringLiteral("Keys"), args[2] + QString::number(i), QString::number(i), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
