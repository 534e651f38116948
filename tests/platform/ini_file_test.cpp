// data.ini as the earlier system left it: GBK text with CRLF line ends. Its
// names and values read as the text they hold; values written back as they
// were read leave the file as it is; a changed value is stored as UTF-8 and
// the other lines keep their bytes.
#include "platform/ini/ini_file.h"
#include "support/visible_bytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavo;

namespace {

struct Line {
    const char* section;  // UTF-8, as the programs name it
    const char* key;
    const char* text;     // what the value reads as (UTF-8)
    QByteArray stored;    // the line as the file holds it
};

// Sections and keys in the order of the file; a new section starts where the
// section name changes. Names and values in GBK, a name whose second byte is
// "]", a four-byte GB18030 character, blanks and a key written in other case
// by hand, and a line already in UTF-8.
const Line kLines[] = {
    {"Setting", "PerName", "", "PerName="},
    {"Setting", "SavePath", "/data/成果/输出/", "SavePath=/data/\xB3\xC9\xB9\xFB/\xCA\xE4\xB3\xF6/"},
    {"Commit", "ReNameFormat", "档案名称 + 档案（件）名称",
     "ReNameFormat=\xB5\xB5\xB0\xB8\xC3\xFB\xB3\xC6 + \xB5\xB5\xB0\xB8\xA3\xA8\xBC\xFE\xA3\xA9\xC3\xFB\xB3\xC6"},
    {"Commit", "ReNameSp1", "—", "renamesp1 = \xA1\xAA "},
    {"Commit", "LiuShuiHao", "3", "LiuShuiHao=3"},
    {"ScanView", "PingBanScannerName", "紫光 平板扫描仪",
     "PingBanScannerName=\xD7\xCF\xB9\xE2 \xC6\xBD\xB0\xE5\xC9\xA8\xC3\xE8\xD2\xC7"},
    {"ScanView", "GaoSuScannerName", "𠀀 高速", "GaoSuScannerName=\x95\x32\x82\x36 \xB8\xDF\xCB\xD9"},
    {"ScanView", "ModifyPageExe", "/opt/画图", "ModifyPageExe=/opt/画图"},
    {"扫描", "设置", "档案", "\xC9\xE8\xD6\xC3=\xB5\xB5\xB0\xB8"},
    {"乚", "名称", "成果", "\xC3\xFB\xB3\xC6=\xB3\xC9\xB9\xFB"},
};

// The file: every section header as GBK ("[扫描]", "[乚]") or ASCII, CRLF ends.
QByteArray earlierFile()
{
    auto header = [](const char* section) -> QByteArray {
        if (QByteArray(section) == "扫描") return "[\xC9\xA8\xC3\xE8]";
        if (QByteArray(section) == "乚") return "[\x81\x5D]";
        return '[' + QByteArray(section) + ']';
    };
    QByteArray file = "; \xC9\xE8\xD6\xC3\r\n";  // a comment in GBK
    const char* current = "";
    for (const Line& l : kLines) {
        if (QByteArray(l.section) != current) file += header(current = l.section) + "\r\n";
        file += l.stored + "\r\n";
    }
    return file;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

class EarlierSettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(earlierFile()), earlierFile().size());
    }
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("data.ini"));
};

TEST_F(EarlierSettingsFile, NamesAndValuesReadAsTheirText)
{
    for (const Line& l : kLines) {
        SCOPED_TRACE(l.key);
        bool undecodable = true;
        const std::optional<QString> value =
            ini::read(ini, QString::fromUtf8(l.section), QString::fromUtf8(l.key), &undecodable);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->toStdString(), std::string(l.text));
        EXPECT_FALSE(undecodable);
    }
}

TEST_F(EarlierSettingsFile, ValuesWrittenBackAsReadLeaveTheFileAsItIs)
{
    const QByteArray before = bytesOf(ini);
    for (const Line& l : kLines) {
        const QString section = QString::fromUtf8(l.section), key = QString::fromUtf8(l.key);
        ASSERT_TRUE(ini::write(ini, section, key, ini::read(ini, section, key).value_or(QStringLiteral("<missing>"))))
            << l.key;
    }
    EXPECT_EQ(test::visibleBytes(bytesOf(ini)), test::visibleBytes(before));
}

TEST_F(EarlierSettingsFile, AChangedValueIsStoredAsUtf8AndTheOtherLinesKeepTheirBytes)
{
    ASSERT_TRUE(ini::write(ini, QStringLiteral("Commit"), QStringLiteral("ReNameFormat"), QStringLiteral("档案（件）名称")));
    ASSERT_TRUE(ini::write(ini, QStringLiteral("扫描"), QStringLiteral("设置"), QStringLiteral("目录 2")));
    QByteArray expected = earlierFile();
    expected.replace("\r\n", "\n");  // a rewritten file has Linux line ends
    expected.replace(kLines[2].stored, QStringLiteral("ReNameFormat=档案（件）名称").toUtf8());
    expected.replace(kLines[8].stored, QStringLiteral("设置=目录 2").toUtf8());
    EXPECT_EQ(test::visibleBytes(bytesOf(ini)), test::visibleBytes(expected));
    EXPECT_EQ(ini::read(ini, QStringLiteral("Commit"), QStringLiteral("ReNameFormat")), QStringLiteral("档案（件）名称"));
    EXPECT_EQ(ini::read(ini, QStringLiteral("Setting"), QStringLiteral("SavePath")), QStringLiteral("/data/成果/输出/"));
}

}  // namespace
