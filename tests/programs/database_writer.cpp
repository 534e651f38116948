// Helper of the two-process database test: writes batch rows into the
// database of a program folder, as one of two programs working at once.
// Usage: database_writer <program folder> <batch prefix> <count>
// Exit code 0 when every statement succeeded.
#include "foundation/core/app_context.h"
#include "foundation/database/database.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    const QStringList args = qapp.arguments();
    if (args.size() != 4) return 2;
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
    return failures == 0 ? 0 : 1;
}
