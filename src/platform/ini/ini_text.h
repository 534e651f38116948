#pragma once
// The text of a name or value in data.ini. The programs write UTF-8; the
// earlier system wrote the Windows Chinese code page (GBK), and files from it
// hold both, line by line. Bytes that are valid UTF-8 are read as UTF-8,
// others as GB18030 (which holds GBK) when they are valid there.
#include <QByteArray>
#include <QString>

namespace kavo::ini {

enum class Encoding { Utf8, Gb18030, Unreadable };

struct DecodedText {
    QString text;
    Encoding encoding = Encoding::Utf8;
};

// The text of bytes. Bytes valid in neither encoding are Unreadable: their
// text is the UTF-8 reading with replacement characters.
// With maxBytes >= 0, only the longest start of the bytes that ends on a
// character (of the encoding found for the whole) and holds at most maxBytes
// bytes is read.
DecodedText decodeText(const QByteArray& bytes, qsizetype maxBytes = -1);

}  // namespace kavo::ini
