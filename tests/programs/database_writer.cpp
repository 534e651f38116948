// Helper of the two-process database test: writes batch rows into the
// database of a program folder, as one of two programs working at once.
// Usage: database_writer <program folder> <batch prefix> <count> [hold]
// With "hold" it prints "written" once every row is committed and keeps the
// database open: each line it then reads is one more batch to register (and
// "written" again); it ends when its standard input closes, or is killed.
// Exit code 0 when every statement succeeded.
#include "foundation/core/app_context.h"
#include "foundation/database/database.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    const bool hold = args.size() == 5 && args[4] == QLatin1String("hold");
    if (args.size() != 4 && !hold) return 2;
    kavo::setProgramFolder(args[1]);
    const QString prefix = args[2];
    const int count = args[3].toInt();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QString id = prefix + QString::number(i);
        if (!kavo::AddBatchInfo(id)) ++failures;
        if (!kavo::UpdateBatchInfoEx(id, 1, i + 1, kavo::kStateCatalogued)) ++failures;
        if (!kavo::AddBatchRemark(id, QStringLiteral("writer's remark ") + prefix)) ++failures;
        try {
            if (!kavo::CheckConnection()) throw kavo::DbError(QStringLiteral("no connection"));
            kavo::Transaction t;
            kavo::Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto WHERE BatchID=?"), {id});
            for (int xh = 1; xh <= 3; ++xh)
                kavo::Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1) VALUES(?,?,?)"),
                                     {id, xh, QStringLiteral("entry %1").arg(xh)});
            t.Commit();
        } catch (const kavo::DbError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ++failures;
        }
    }
    if (hold) {
        QTextStream in(stdin);
        for (;;) {
            std::printf("written\n");
            std::fflush(stdout);
            const QString batch = in.readLine();
            if (batch.isNull()) break;
            if (!kavo::AddBatchInfo(batch)) ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
