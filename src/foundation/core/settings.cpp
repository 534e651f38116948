#include "foundation/core/settings.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "platform/ini/ini_file.h"

#include <QSet>

namespace kavo {

namespace {

// A value that is neither UTF-8 nor GBK is logged the first time this program
// reads it, not at every window that reads it again.
void logUnreadableOnce(const QString& file, const QString& section, const QString& key, const QString& text)
{
    static QSet<QString> told;
    const QString which = file + u'\n' + section + u'\n' + key + u'\n' + text;
    if (told.contains(which)) return;
    told.insert(which);
    WriteLog(QStringLiteral("ReadINI Err:设置值既不是UTF-8也不是GBK文本，按原样保留 [%1] %2").arg(section, key),
             app().title);
}

}  // namespace

bool WriteINI(const QString& file, const QString& section, const QString& key, const QString& value)
{
    QString error;
    if (ini::write(file, section, key, value, &error)) return true;
    WriteLog(QStringLiteral("WriteINI Err:") + error + QStringLiteral(" [%1] %2").arg(section, key), app().title);
    return false;
}

QString ReadINI(const QString& file, const QString& section, const QString& key, const QString& defaultValue)
{
    // At most 1023 of the bytes the file holds (GBK or UTF-8), cut on a character.
    const std::optional<ini::DecodedText> read = ini::readValue(file, section, key, 1023);
    if (read && read->encoding == ini::Encoding::Unreadable) logUnreadableOnce(file, section, key, read->text);
    QString value = read ? read->text : QString();
    if (const qsizetype nul = value.indexOf(QChar(0)); nul >= 0) value.truncate(nul);  // a value ends at a NUL
    // A value that starts with zero bytes is a damaged line, not an empty one:
    // the default is used but not written over it, so the line can be mended.
    if (value.isEmpty() && read && read->text.startsWith(QChar(0))) {
        WriteLog(QStringLiteral("ReadINI Err:设置值已损坏（含零字节） [%1] %2").arg(section, key), app().title);
        return defaultValue;
    }
    if (value.isEmpty()) {
        WriteINI(file, section, key, defaultValue);
        return defaultValue;
    }
    return value;
}

}  // namespace kavo
