#include "platform/ini/ini_file.h"

#include "platform/fs/atomic_file.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>

namespace kavo::ini {
namespace {

int lockWaitMs = 5000;

// The lines of the file as bytes, without their line ends (LF or CRLF) and
// without a UTF-8 byte-order mark.
QByteArrayList readLines(const QString& file, bool* exists)
{
    QFile f(file);
    *exists = f.open(QIODevice::ReadOnly);
    if (!*exists) return {};
    QByteArray text = f.readAll();
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    QByteArrayList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    return lines;
}

// Names are compared as text, in UTF-8 or GBK alike.
QString text(const QByteArray& bytes) { return decodeText(bytes).text; }

// The section name of a "[name]" line, or nullopt for any other line. The
// name is decoded before its "]" is looked for: the second byte of a GBK
// character may be that byte.
std::optional<QString> sectionOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) return std::nullopt;
    const QString name = text(t.mid(1));
    const qsizetype close = name.indexOf(u']');
    if (close < 0) return std::nullopt;
    return name.left(close).trimmed();
}

// A value with blanks at either end is stored in double quotes, as the line
// itself is read trimmed; so is a value that would otherwise read as quoted.
// Any other value, quotes included, is stored as it is.
bool quoted(const QByteArray& v)
{
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    const QByteArray inner = v.mid(1, v.size() - 2);
    return inner != inner.trimmed() || quoted(inner);
}

// The key of a "key=value" line, or nullopt for comments and other lines.
std::optional<QString> keyOf(const QByteArray& line, QByteArray* value = nullptr)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) return std::nullopt;
    const int eq = t.indexOf('=');
    if (eq < 0) return std::nullopt;
    if (value) {
        *value = t.mid(eq + 1).trimmed();
        if (quoted(*value)) *value = value->mid(1, value->size() - 2);
    }
    return text(t.left(eq)).trimmed();
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

void setLockWait(int milliseconds) { lockWaitMs = milliseconds; }

WriteLock::WriteLock(const QString& file) : lock_(file + QStringLiteral(".lock")) {}

bool WriteLock::lock(int waitMs, QString* error)
{
    switch (lock_.lock(waitMs, error)) {
    case FileLock::Result::Locked: return true;
    case FileLock::Result::Busy:
        *error = QStringLiteral("设置文件正被另一程序锁定：") + lock_.path().chopped(5);
        return false;
    case FileLock::Result::Failed: break;
    }
    return false;
}

std::optional<DecodedText> readValue(const QString& file, const QString& section, const QString& key,
                                     qsizetype maxBytes)
{
    bool exists = false;
    const QByteArrayList lines = readLines(file, &exists);
    bool inSection = false;
    for (const QByteArray& line : lines) {
        if (auto s = sectionOf(line)) {
            inSection = same(*s, section);
            continue;
        }
        QByteArray value;
        if (inSection)
            if (auto k = keyOf(line, &value); k && same(*k, key)) return decodeText(value, maxBytes);
    }
    return std::nullopt;
}

std::optional<QString> read(const QString& file, const QString& section, const QString& key, bool* undecodable)
{
    const std::optional<DecodedText> value = readValue(file, section, key);
    if (undecodable) *undecodable = value && value->encoding == Encoding::Unreadable;
    if (!value) return std::nullopt;
    return value->text;
}

bool write(const QString& file, const QString& section, const QString& key, const QString& value, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QString clean = value;
    clean.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    clean.replace(u'\r', u' ');
    clean.replace(u'\n', u' ');
    QByteArray stores = clean.toUtf8();
    if (stores != stores.trimmed() || quoted(stores)) stores = '"' + stores + '"';
    const QByteArray entry = (key + u'=').toUtf8() + stores;

    // Both programs write this file: one writer at a time, the read and the
    // replace under one lock. The lock ends with its holder's process.
    WriteLock lock(file);
    QString why;
    if (!lock.lock(lockWaitMs, &why)) return fail(why);

    bool exists = false;
    QByteArrayList lines = readLines(file, &exists);
    // A file that is there but cannot be read must not be replaced by one key.
    if (!exists && QFileInfo::exists(file)) return fail(QStringLiteral("设置文件不能读取：") + file);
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
        // A value written back as it was read keeps its line: its bytes (GBK
        // from the earlier system, blanks and key spelling written by hand)
        // and the whole file stay as they are.
        QByteArray stored;
        keyOf(lines[keyLine], &stored);
        if (decodeText(stored).text == clean) return true;
        lines[keyLine] = entry;
    } else if (sectionStart >= 0) {
        int at = sectionEnd < 0 ? int(lines.size()) : sectionEnd;
        // Keep the blank lines that separate sections after the new key.
        while (at > sectionStart + 1 && lines[at - 1].trimmed().isEmpty()) --at;
        lines.insert(at, entry);
    } else {
        lines << (u'[' + section + u']').toUtf8() << entry;
    }

    // Linux text: every line ends with LF, the last one too (files with CRLF
    // are read as well). Lines not changed keep their bytes.
    if (!writeFileAtomically(file, lines.join('\n') + '\n', &why)) return fail(why);
    return true;
}

}  // namespace kavo::ini
