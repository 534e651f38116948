#pragma once
// A small INI file reader and writer with the semantics of the Windows profile
// functions the programs were written against: section and key names match
// without regard to case, a write creates the file, section and key as needed,
// and every other line (other sections, keys, comments, blank lines) keeps its
// place. Files are UTF-8; a write replaces the file atomically.
#include <QString>
#include <optional>

namespace kavo::ini {

// The value of section/key, trimmed of surrounding blanks; nullopt when the
// file, the section or the key is missing.
std::optional<QString> read(const QString& file, const QString& section, const QString& key);

// Stores value under section/key. Line breaks in the value become blanks so
// that a value can never add lines to the file. False when the file cannot be
// written; the old file is then left as it was.
bool write(const QString& file, const QString& section, const QString& key, const QString& value);

}  // namespace kavo::ini
