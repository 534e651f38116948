#include "platform/ini/ini_file.h"

#include "platform/fs/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>

namespace kavo::ini {
namespace {

QStringList readLines(const QString& file, bool* exists)
{
    QFile f(file);
    *exists = f.open(QIODevice::ReadOnly);
    if (!*exists) return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<QString> sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'[')) return std::nullopt;
    const int close = t.indexOf(u']');
    if (close < 0) return std::nullopt;
    return t.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line, or nullopt for comments and other lines.
std::optional<QString> keyOf(const QString& line, QString* value = nullptr)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';')) return std::nullopt;
    const int eq = t.indexOf(u'=');
    if (eq < 0) return std::nullopt;
    if (value) *value = t.mid(eq + 1).trimmed();
    return t.left(eq).trimmed();
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

std::optional<QString> read(const QString& file, const QString& section, const QString& key)
{
    bool exists = false;
    const QStringList lines = readLines(file, &exists);
    bool inSection = false;
    for (const QString& line : lines) {
        if (auto s = sectionOf(line)) {
            inSection = same(*s, section);
            continue;
        }
        QString value;
        if (inSection)
            if (auto k = keyOf(line, &value); k && same(*k, key)) return value;
    }
    return std::nullopt;
}

bool write(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QString clean = value;
    clean.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    clean.replace(u'\r', u' ');
    clean.replace(u'\n', u' ');
    const QString entry = key + u'=' + clean;

    // Both programs write this file: one writer at a time.
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    lock.tryLock(5000);  // a lock that stays taken does not stop the write; released on return

    bool exists = false;
    QStringList lines = readLines(file, &exists);
    // A file that is there but cannot be read must not be replaced by one key.
    if (!exists && QFileInfo::exists(file)) return false;
    int sectionStart = -1, sectionEnd = -1, keyLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (auto s = sectionOf(lines[i])) {
            if (sectionStart >= 0 && sectionEnd < 0) sectionEnd = i;
            if (sectionStart < 0 && same(*s, section)) sectionStart = i;
            continue;
        }
        if (sectionStart >= 0 && sectionEnd < 0 && keyLine < 0)
            if (auto k = keyOf(lines[i]); k && same(*k, key)) keyLine = i;
    }
    if (keyLine >= 0) {
        lines[keyLine] = entry;
    } else if (sectionStart >= 0) {
        int at = sectionEnd < 0 ? int(lines.size()) : sectionEnd;
        // Keep the blank lines that separate sections after the new key.
        while (at > sectionStart + 1 && lines[at - 1].trimmed().isEmpty()) --at;
        lines.insert(at, entry);
    } else {
        lines << u'[' + section + u']' << entry;
    }

    // Linux text: every line ends with LF, the last one too (files with CRLF
    // are read as well).
    return writeFileAtomically(file, (lines.join(u'\n') + u'\n').toUtf8());
}

}  // namespace kavo::ini
