#pragma once
// The daily log: <program folder>/Log/<yyyyMMdd>.log, shared by both programs.
#include <QString>

namespace kavo {

// Appends "<YYYY-MM-DD HH:MM:SS> <title> - <source>:<message>" and an empty line
// to logFile, or to the daily file when it is empty; with showBox also shows the
// message in a critical box titled with the source (inside a failure report
// the message is noted as the cause instead, for the report's one box).
// Never fails: a step that cannot be done is skipped. One entry is one write,
// so two programs appending at once never mix inside an entry.
void WriteLog(const QString& message, const QString& source, bool showBox = false,
              const QString& logFile = QString());

// Marks a trace point; does nothing.
inline void WriteDebugLog(const QString&) {}

// The daily file for the present day.
QString dailyLogPath();

}  // namespace kavo
