// Text of numbers and dates, the same for .xlsx and .xls cells.
#include "platform/xlsx/workbook.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstdio>

namespace kavo::xlsx {

QString numberText(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("#NUM!");
    if (value == 0) return QStringLiteral("0");  // also -0
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    QString text = QString::fromLatin1(buffer);
    // "%G" pads the exponent to two digits ("1E+15", "1.5E-07"), which is the
    // form wanted; it leaves no trailing zeros in the fraction.
    return text;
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
    // Built-in formats: 14-22 and 45-47 everywhere; 27-36 and 50-58 are the
    // date and time formats of the East Asian locales.
    if ((numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 27 && numFmtId <= 36) ||
        (numFmtId >= 45 && numFmtId <= 47) || (numFmtId >= 50 && numFmtId <= 58))
        return true;
    if (formatCode.isEmpty()) return false;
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
