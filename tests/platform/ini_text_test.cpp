// Bytes of data.ini to text: UTF-8 first, then GB18030 (GBK), else
// unreadable; a cut to a number of bytes ends on a character of the encoding
// the whole value was found in.
#include "platform/ini/ini_text.h"

#include <gtest/gtest.h>

using namespace kavo::ini;

namespace {

TEST(IniText, EncodingsAndCuts)
{
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype maxBytes;
        Encoding encoding;
        const char* text;  // UTF-8; nullptr: not compared (replacement characters)
    } cases[] = {
        {"ascii", "SavePath", -1, Encoding::Utf8, "SavePath"},
        {"utf-8", "档案（件）名称", -1, Encoding::Utf8, "档案（件）名称"},
        {"gbk", "\xB5\xB5\xB0\xB8\xA3\xA8\xBC\xFE\xA3\xA9\xC3\xFB\xB3\xC6", -1, Encoding::Gb18030, "档案（件）名称"},
        {"gbk punctuation", "\xA1\xAA", -1, Encoding::Gb18030, "—"},
        {"four-byte gb18030", "a\x95\x32\x82\x36", -1, Encoding::Gb18030, "a𠀀"},
        {"gbk cut between characters", "\xB5\xB5\xB0\xB8", 2, Encoding::Gb18030, "档"},
        {"gbk cut inside a character", "\xB5\xB5\xB0\xB8", 3, Encoding::Gb18030, "档"},
        {"gbk cut inside a four-byte one", "a\x95\x32\x82\x36", 4, Encoding::Gb18030, "a"},
        {"utf-8 cut inside a character", "档案", 5, Encoding::Utf8, "档"},
        {"gbk with a lone lead byte", "\xB5\xB5\xB0", -1, Encoding::Unreadable, nullptr},
        {"neither", "a\xFF\xFE", -1, Encoding::Unreadable, nullptr},
        {"empty", "", -1, Encoding::Utf8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedText d = decodeText(c.bytes, c.maxBytes);
        EXPECT_EQ(int(d.encoding), int(c.encoding));
        if (c.text) {
            EXPECT_EQ(d.text.toStdString(), std::string(c.text));
        }
    }
}

}  // namespace
