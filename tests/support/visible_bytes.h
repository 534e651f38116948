#pragma once
// Bytes of a text file shown for a failure message: one line of the file a
// line, its line end written out ("\r\n"), every byte outside printable ASCII
// as \xHH; so that a failed comparison shows the lines that differ.
#include <QByteArray>
#include <string>

namespace kavo::test {

inline std::string visibleBytes(const QByteArray& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '\r') out += "\\r";
        else if (b == '\n') out += "\\n\n";
        else if (b >= 0x20 && b < 0x7F && b != '\\') out += char(b);
        else out += std::string("\\x") + hex[b >> 4] + hex[b & 15];
    }
    return out;
}

}  // namespace kavo::test
