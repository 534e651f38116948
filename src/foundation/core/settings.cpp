#include "foundation/core/settings.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "platform/ini/ini_file.h"

namespace kavo {

namespace {
// A stored value is at most 1023 bytes; cut on a character boundary.
QString cutTo1023Bytes(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    if (bytes.size() <= 1023) return value;
    bytes.truncate(1023);
    // Drop a partial UTF-8 sequence at the end.
    int i = bytes.size() - 1;
    while (i >= 0 && (uchar(bytes[i]) & 0xC0) == 0x80) --i;
    if (i >= 0 && uchar(bytes[i]) >= 0xC0) {
        const uchar lead = uchar(bytes[i]);
        const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (bytes.size() - i < need) bytes.truncate(i);
    }
    return QString::fromUtf8(bytes);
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
    bool undecodable = false;
    const std::optional<QString> stored = ini::read(file, section, key, &undecodable);
    if (undecodable)
        WriteLog(QStringLiteral("ReadINI Err:设置值不是UTF-8文本 [%1] %2").arg(section, key), app().title);
    QString value = stored ? cutTo1023Bytes(*stored) : QString();
    if (const qsizetype nul = value.indexOf(QChar(0)); nul >= 0) value.truncate(nul);  // a value ends at a NUL
    // A value that starts with zero bytes is a damaged line, not an empty one:
    // the default is used but not written over it, so the line can be mended.
    if (value.isEmpty() && stored && stored->startsWith(QChar(0))) {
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
