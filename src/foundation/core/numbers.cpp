#include "foundation/core/numbers.h"

#include <cfenv>
#include <cmath>
#include <charconv>
#include <clocale>
#include <cstdlib>

namespace kavo {

long long roundHalfEven(double value)
{
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    return static_cast<long long>(r);
}

std::optional<double> readLeadingNumber(const QString& text)
{
    // Blanks, tabs and line feeds count for nothing wherever they stand.
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') s.append(c);

    int i = 0;
    const int n = s.size();
    if (n >= 2 && s[0] == u'&') {
        const QChar kind = s[1].toUpper();
        const int base = kind == u'H' ? 16 : (kind == u'O' ? 8 : 0);
        if (base == 0) return std::nullopt;
        double v = 0;
        if (n == 2) return std::nullopt;
        for (i = 2; i < n; ++i) {
            const int d = s[i].isDigit() ? s[i].digitValue()
                          : (base == 16 && QStringLiteral("abcdef").contains(s[i].toLower()))
                              ? 10 + (s[i].toLower().unicode() - u'a')
                              : -1;
            if (d < 0 || d >= base) break;
            v = v * base + d;
        }
        if (i == 2) return std::nullopt;
        return v;
    }

    QString num;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) num.append(s[i++]);
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const QChar c = s[i];
        if (c >= u'0' && c <= u'9') {
            num.append(c);
            digits = true;
        } else if (c == u'.' && !point) {
            num.append(c);
            point = true;
        } else {
            break;
        }
    }
    if (!digits) return std::nullopt;
    // Optional exponent, only when digits follow it.
    if (i < n && (s[i] == u'e' || s[i] == u'E' || s[i] == u'd' || s[i] == u'D')) {
        int j = i + 1;
        QString exp = QStringLiteral("e");
        if (j < n && (s[j] == u'+' || s[j] == u'-')) exp.append(s[j++]);
        int start = j;
        while (j < n && s[j] >= u'0' && s[j] <= u'9') exp.append(s[j++]);
        if (j > start) num.append(exp);
    }
    // Read without regard to the locale. A number beyond the range of a
    // double reads as +-infinity, so the caller's range checks refuse it; one
    // too small to hold reads as 0.
    const QByteArray ascii = num.toLatin1();
    const char* begin = ascii.constData() + (ascii.startsWith('+') ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, ascii.constData() + ascii.size(), v);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Whether it is too large or too small the C reader tells (+-HUGE_VAL or 0).
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        return ::strtod_l(ascii.constData(), nullptr, cLocale);
    }
    return ec == std::errc() ? v : 0;
}

double leadingNumber(const QString& text) { return readLeadingNumber(text).value_or(0); }

std::optional<int16_t> toInt16(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const long long r = roundHalfEven(value);
    if (!fitsInt16(r)) return std::nullopt;
    return static_cast<int16_t>(r);
}

Rgb unpackColor(uint32_t packed)
{
    if (packed == kSystemWindowColor) return {255, 255, 255};
    return {uint8_t(packed & 0xFF), uint8_t((packed >> 8) & 0xFF), uint8_t((packed >> 16) & 0xFF)};
}

}  // namespace kavo
