/*
 * Decodes an INI name or value by trying strict UTF-8 first, then GB18030 through glibc's iconv,
 * and otherwise falling back to a lossy UTF-8 reading. The encoding is chosen from the whole byte
 * string. Only after that, when a byte limit applies, are the bytes cut on a character boundary of
 * that encoding and decoded again.
 */
#include "platform/ini/ini_text.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <optional>

namespace kavo::ini {
namespace {

std::optional<QString> fromUtf8(const QByteArray& bytes)
{
    // Stateless, so each call judges its bytes alone; an invalid or truncated sequence sets
    // hasError and the caller falls through to GB18030.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError()) return std::nullopt;
    return text;
}

// Through glibc's converter: Qt's own decoder knows GB18030 only when Qt was
// built with ICU. Any invalid or incomplete sequence fails the whole text.
std::optional<QString> fromGb18030(const QByteArray& bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A GB18030 character of n bytes is at most n + 1 bytes of UTF-8.
    QByteArray out(bytes.size() * 2 + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* to = out.data();
    size_t toLeft = size_t(out.size());
    // One call converts everything: iconv advances in and to and reduces the counts left by what
    // it consumed and produced.
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    // An incomplete trailing character can leave input unconverted without a hard error, so the
    // leftover count is checked as well.
    if (done == size_t(-1) || inLeft != 0) return std::nullopt;
    // toLeft is the unused tail of the buffer; dropping it keeps only the converted bytes.
    out.truncate(out.size() - qsizetype(toLeft));
    return fromUtf8(out);
}

// Length of the character that starts at bytes[i] in the encoding.
qsizetype characterLength(const QByteArray& bytes, qsizetype i, Encoding encoding)
{
    // The length is read from the lead byte only, without checking that the following bytes are
    // valid.
    const auto lead = uchar(bytes[i]);
    if (lead < 0x80) return 1;
    if (encoding == Encoding::Gb18030) {
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size()) return 1;
        const auto second = uchar(bytes[i + 1]);
        // A second byte that is an ASCII digit marks GB18030's four-byte form; any other second
        // byte gives a two-byte character.
        return second >= 0x30 && second <= 0x39 ? 4 : 2;
    }
    if (lead >= 0xF0 && lead <= 0xF7) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

QByteArray cutOnCharacter(const QByteArray& bytes, qsizetype maxBytes, Encoding encoding)
{
    if (maxBytes < 0 || bytes.size() <= maxBytes) return bytes;
    qsizetype end = 0;
    // Example: "a" followed by a three-byte UTF-8 character, with maxBytes 2, takes "a" (end 1).
    // The next character would end at 4, which is more than 2, so the result is "a".
    while (end < bytes.size()) {
        const qsizetype next = end + characterLength(bytes, end, encoding);
        if (next > maxBytes) break;
        end = next;
    }
    return bytes.left(end);
}

}  // namespace

DecodedText decodeText(const QByteArray& bytes, qsizetype maxBytes)
{
    // When the bytes already fit, both decoders below reuse the text decoded from the whole.
    const bool cut = maxBytes >= 0 && bytes.size() > maxBytes;
    if (std::optional<QString> text = fromUtf8(bytes))
        return {cut ? fromUtf8(cutOnCharacter(bytes, maxBytes, Encoding::Utf8)).value_or(QString()) : *text,
                Encoding::Utf8};
    if (std::optional<QString> text = fromGb18030(bytes))
        return {cut ? fromGb18030(cutOnCharacter(bytes, maxBytes, Encoding::Gb18030)).value_or(QString()) : *text,
                Encoding::Gb18030};
    // With Unreadable, characterLength uses the UTF-8 rules, so the cut follows UTF-8 lead bytes.
    return {QString::fromUtf8(cutOnCharacter(bytes, maxBytes, Encoding::Unreadable)), Encoding::Unreadable};
}

}  // namespace kavo::ini
