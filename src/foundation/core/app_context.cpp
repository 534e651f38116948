#include "foundation/core/app_context.h"

#include <QDir>

namespace kavo {

AppContext& app()
{
    static AppContext context;
    return context;
}

void setProgramFolder(const QString& folder)
{
    AppContext& a = app();
    QString f = QDir::cleanPath(QDir(folder).absolutePath());
    while (f.size() > 1 && f.endsWith(u'/')) f.chop(1);
    a.programFolder = f;
    a.IniPath = f + QStringLiteral("/data.ini");
    a.BatchsPath = f + QStringLiteral("/Batchs");
    a.CommittedBatchsPath = f + QStringLiteral("/CommittedBatchs");
    a.RootPath.clear();
}

QString databasePath() { return app().programFolder + QStringLiteral("/Kavo.dll"); }
QString logFolder() { return app().programFolder + QStringLiteral("/Log"); }

}  // namespace kavo
