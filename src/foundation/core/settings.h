#pragma once
// One key of the settings file (data.ini, INI format).
#include <QString>

namespace kavo {

// Stores value under section/key of file; creates the file, section and key as
// needed. Returns false, with a log line, when the file cannot be written or
// another writer holds it too long.
bool WriteINI(const QString& file, const QString& section, const QString& key, const QString& value);

// The stored value (at most 1023 of its stored bytes, UTF-8 or GBK); when it
// is missing or empty, the default is written back and returned. A value that
// is neither UTF-8 nor GBK is logged once.
QString ReadINI(const QString& file, const QString& section, const QString& key, const QString& defaultValue);

}  // namespace kavo
