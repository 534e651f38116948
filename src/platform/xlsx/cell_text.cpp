// Text of numbers and dates, the same for .xlsx and .xls cells.
#include "platform/xlsx/workbook.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <QByteArray>

namespace kavo::xlsx {

QString numberText(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("#NUM!");
    if (value == 0) return QStringLiteral("0");  // also -0
    // The 15 significant digits, rounded, and the exponent of the first.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14E", value);
    const char* e = std::strchr(buffer, 'E');
    const int exponent = std::atoi(e + 1);
    QByteArray digits;
    for (const char* p = buffer; p < e; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    while (digits.size() > 1 && digits.endsWith('0')) digits.chop(1);
    QByteArray text = value < 0 ? QByteArray("-") : QByteArray();
    if (exponent >= 15 || exponent < -5) {
        text += digits.left(1);
        if (digits.size() > 1) text += '.' + digits.mid(1);
        char tail[16];
        std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        text += tail;
    } else if (exponent < 0) {
        text += "0." + QByteArray(-exponent - 1, '0') + digits;
    } else {
        text += digits.left(exponent + 1);
        if (digits.size() < exponent + 1) text += QByteArray(exponent + 1 - digits.size(), '0');
        if (digits.size() > exponent + 1) text += '.' + digits.mid(exponent + 1);
    }
    return QString::fromLatin1(text);
}

std::optional<QString> dateText(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0) return std::nullopt;
    double day = std::floor(serial);
    long long seconds = std::llround((serial - day) * 86400.0);
    if (seconds >= 86400) {
        day += 1;
        seconds -= 86400;
    }
    if (day > 3e6) return std::nullopt;
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    if (!date1904 && day == 60) {  // the 29th of February 1900 that the 1900 system counts
        return seconds == 0 ? QStringLiteral("1900-02-29")
                            : QStringLiteral("1900-02-29 ") + time.toString(QStringLiteral("HH:mm:ss"));
    }
    if (day == 0) return time.toString(QStringLiteral("HH:mm:ss"));
    QDate base = date1904 ? QDate(1904, 1, 1) : (day < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    const QDate date = base.addDays(qint64(day));
    if (!date.isValid() || date.year() > 9999) return std::nullopt;
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (seconds != 0) text += u' ' + time.toString(QStringLiteral("HH:mm:ss"));
    return text;
}

bool isDateFormat(int numFmtId, const QString& formatCode)
{
    // A format the workbook gives a code for is told by that code: some
    // programs number their own formats from 50. Without one, the built-in
    // formats 14-22 and 45-47, and 27-36 and 50-58 (the date and time
    // formats of the East Asian locales), show dates.
    if (formatCode.isEmpty())
        return (numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 27 && numFmtId <= 36) ||
               (numFmtId >= 45 && numFmtId <= 47) || (numFmtId >= 50 && numFmtId <= 58);
    // A custom code shows a date or time when one of y, m, d, h, s stands
    // outside quoted text, escaped characters and bracketed parts ([Red],
    // [$-804]); the elapsed-time brackets [h], [mm], [ss] count as time.
    bool inQuote = false;
    for (qsizetype i = 0; i < formatCode.size(); ++i) {
        const QChar c = formatCode.at(i);
        if (inQuote) {
            if (c == u'"') inQuote = false;
            continue;
        }
        switch (c.unicode()) {
        case u'"': inQuote = true; break;
        case u'\\': case u'_': case u'*': ++i; break;  // the next character is literal or padding
        case u'[': {
            const qsizetype end = formatCode.indexOf(u']', i);
            if (end < 0) return false;
            const QString inner = formatCode.mid(i + 1, end - i - 1).toLower();
            if (!inner.isEmpty() && (inner.count(u'h') == inner.size() || inner.count(u'm') == inner.size() ||
                                     inner.count(u's') == inner.size()))
                return true;
            i = end;
            break;
        }
        default:
            switch (c.toLower().unicode()) {
            case u'y': case u'm': case u'd': case u'h': case u's': return true;
            default: break;
            }
        }
    }
    return false;
}

}  // namespace kavo::xlsx
