#pragma once
// Program-wide values of one process: the program folder, the application title
// and the paths every subsystem builds on. Tests point the program folder at a
// temporary folder.
#include <QString>

namespace kavo {

inline const QString kKavoTitle = QStringLiteral("Kavo档案数字化加工系统");
inline const QString kOrvendTitle = QStringLiteral("Kavo成果导出");

struct AppContext {
    QString programFolder;        // folder of the running program, without trailing "/"
    QString title = kKavoTitle;   // application title: log lines and message boxes
    QString IniPath;              // data.ini in the program folder
    QString BatchsPath;           // <program folder>/Batchs
    QString CommittedBatchsPath;  // <program folder>/CommittedBatchs
    QString RootPath;             // folder of the batch in work; empty while none is open
};

// The one instance of the process.
AppContext& app();

// Sets the program folder and derives IniPath, BatchsPath and CommittedBatchsPath
// from it (RootPath is cleared). Used by both programs at start and by tests.
void setProgramFolder(const QString& folder);

// Database file and log folder in the program folder.
QString databasePath();
QString logFolder();

}  // namespace kavo
