#pragma once
// Writes small .xls workbooks (BIFF8 in a compound file) for tests: one
// worksheet with text, number, boolean, error, formula and date cells. Just
// enough of the format for a reader; nothing a spreadsheet program would need
// beyond that.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <vector>

namespace kavo::test {

class XlsBuilder {
public:
    // Rows and columns are 1-based, as the reader reports them.
    void text(int row, int column, const QString& value)
    {
        strings_.push_back(value);
        cells_.push_back({0x00FD, row, column, kGeneral, le32(uint32_t(strings_.size() - 1))});
    }
    void number(int row, int column, double value, uint16_t xf = kGeneral) { cells_.push_back({0x0203, row, column, xf, ieee(value)}); }
    // A whole number in the compact RK form.
    void rk(int row, int column, int value) { cells_.push_back({0x027E, row, column, kGeneral, le32(uint32_t(value) << 2 | 2)}); }
    void boolean(int row, int column, bool value) { cells_.push_back({0x0205, row, column, kGeneral, QByteArray(1, char(value ? 1 : 0)) + QByteArray(1, 0)}); }
    void error(int row, int column, uint8_t code) { cells_.push_back({0x0205, row, column, kGeneral, QByteArray(1, char(code)) + QByteArray(1, 1)}); }
    // A formula (=1+1 as stored tokens) whose cached result is value.
    void formulaNumber(int row, int column, double value)
    {
        formulaResult(row, column, kGeneral, ieee(value));
    }
    // Formulas whose stored result is a text, a Boolean, an error or a date.
    void formulaText(int row, int column, const QString& value)
    {
        formulaResult(row, column, kGeneral, special(0, 0));
        cells_.back().follow = record(0x0207, unicodeString(value));
    }
    void formulaBoolean(int row, int column, bool value) { formulaResult(row, column, kGeneral, special(1, value ? 1 : 0)); }
    void formulaError(int row, int column, uint8_t code) { formulaResult(row, column, kGeneral, special(2, code)); }
    void formulaDate(int row, int column, double serial) { formulaResult(row, column, kDate, ieee(serial)); }
    void date(int row, int column, double serial) { number(row, column, serial, kDate); }
    void dateTime(int row, int column, double serial) { number(row, column, serial, kDateTime); }

    // Any record, raw, after the cells of the worksheet or at the end of the globals.
    void sheetRecord(uint16_t type, const QByteArray& body) { sheetTail_ += record(type, body); }
    void globalsRecord(uint16_t type, const QByteArray& body) { globalsTail_ += record(type, body); }
    // A merge of the cells from (firstRow, firstColumn) to (lastRow, lastColumn).
    void merge(int firstRow, int firstColumn, int lastRow, int lastColumn)
    {
        sheetRecord(0x00E5, le16(1) + le16(uint16_t(firstRow - 1)) + le16(uint16_t(lastRow - 1)) +
                                le16(uint16_t(firstColumn - 1)) + le16(uint16_t(lastColumn - 1)));
    }

    bool date1904 = false;
    bool chartSheetFirst = false;
    bool dialogSheetFirst = false;
    bool worksheet = true;  // false: the chart sheet alone
    // A second DIMENSIONS record after the cells, claiming a sheet so large that
    // its cell count overflows.
    bool secondDimensions = false;

    QByteArray build() const { return compound(workbookStream(), QStringLiteral("Workbook")); }
    bool save(const QString& path) const { return saveBytes(path, build()); }

    static bool saveBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    // A compound file holding one stream of the given name.
    static QByteArray compoundFile(QByteArray stream, const QString& streamName = QStringLiteral("Workbook"))
    {
        return compound(std::move(stream), streamName);
    }

private:
    // Cell formats: 15 general, 16 date (built-in format 14), 17 date and time.
    static constexpr uint16_t kGeneral = 15, kDate = 16, kDateTime = 17;

    struct CellRecord {
        uint16_t type;
        int row, column;
        uint16_t xf;
        QByteArray tail;
        QByteArray follow = {};  // a record right after this one
    };

    void formulaResult(int row, int column, uint16_t xf, const QByteArray& result)
    {
        // The tokens of =1+1 stand for whatever formula; only the result is read.
        cells_.push_back({0x0006, row, column, xf, result + le16(0) + le32(0) + le16(3) + QByteArray("\x1E\x01\x00", 3)});
    }
    // The 8 result bytes of a formula that is not a number.
    static QByteArray special(uint8_t kind, uint8_t value)
    {
        QByteArray b(8, 0);
        b[0] = char(kind);
        b[2] = char(value);
        b[6] = char(0xFF);
        b[7] = char(0xFF);
        return b;
    }

    static QByteArray le16(uint16_t v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; }
    static QByteArray le32(uint32_t v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; }
    static QByteArray ieee(double v) { QByteArray b(8, 0); qToLittleEndian(v, b.data()); return b; }
    static QByteArray record(uint16_t type, const QByteArray& body) { return le16(type) + le16(uint16_t(body.size())) + body; }
    // XLUnicodeString: 16-bit count, flags 1 (UTF-16LE characters).
    static QByteArray unicodeString(const QString& s, bool shortCount = false)
    {
        QByteArray chars(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
        return (shortCount ? QByteArray(1, char(s.size())) : le16(uint16_t(s.size()))) + QByteArray(1, 1) + chars;
    }
    static QByteArray bof(uint16_t kind) { return record(0x0809, le16(0x0600) + le16(kind) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(6)); }
    static QByteArray xf(uint16_t format, bool style)
    {
        QByteArray body = le16(0) + le16(format) + le16(style ? 0xFFF5 : 0x0001);
        body += QByteArray(14, 0);
        return record(0x00E0, body);
    }

    QByteArray sheetStream() const
    {
        QByteArray s = bof(0x0010);
        int lastRow = 0, lastColumn = 0;
        for (const auto& c : cells_) {
            lastRow = std::max(lastRow, c.row);
            lastColumn = std::max(lastColumn, c.column);
        }
        s += record(0x0200, le32(0) + le32(uint32_t(lastRow)) + le16(0) + le16(uint16_t(lastColumn)) + le16(0));
        for (const auto& c : cells_) {
            s += record(c.type, le16(uint16_t(c.row - 1)) + le16(uint16_t(c.column - 1)) + le16(c.xf) + c.tail) + c.follow;
        }
        if (secondDimensions) s += record(0x0200, le32(2) + le32(0x00F9000F) + le16(0) + le16(0x0300) + le16(0));
        s += sheetTail_;
        s += record(0x000A, {});
        return s;
    }

    QByteArray chartStream() const { return bof(0x0020) + record(0x000A, {}); }

    QByteArray workbookStream() const
    {
        QByteArray globals = bof(0x0005);
        globals += record(0x0042, le16(1200));
        globals += record(0x0022, le16(date1904 ? 1 : 0));
        globals += record(0x041E, le16(164) + unicodeString(QStringLiteral("yyyy-mm-dd hh:mm:ss")));
        globals += globalsTail_;
        for (int i = 0; i < 15; ++i) globals += xf(0, true);  // style records
        globals += xf(0, false);    // 15: general
        globals += xf(14, false);   // 16: date
        globals += xf(164, false);  // 17: date and time
        QByteArray sst = le32(uint32_t(strings_.size())) + le32(uint32_t(strings_.size()));
        for (const auto& s : strings_) sst += unicodeString(s);
        const QByteArray sstRecord = record(0x00FC, sst);
        const QByteArray eof = record(0x000A, {});
        // Sheet entries: name, kind; their offsets are known once the size of
        // the globals is.
        struct Entry { QString name; uint8_t kind; QByteArray stream; };
        std::vector<Entry> entries;
        if (chartSheetFirst) entries.push_back({QStringLiteral("Chart1"), 2, chartStream()});
        // A dialog sheet: a worksheet substream whose sheet options mark it.
        if (dialogSheetFirst) entries.push_back({QStringLiteral("Dialog1"), 0, bof(0x0010) + record(0x0081, le16(0x0010)) + record(0x000A, {})});
        if (worksheet) entries.push_back({QStringLiteral("Sheet1"), 0, sheetStream()});
        qsizetype boundSize = 0;
        for (const auto& e : entries) boundSize += 4 + 6 + 2 + e.name.size() * 2;
        qsizetype offset = globals.size() + boundSize + sstRecord.size() + eof.size();
        for (const auto& e : entries) {
            globals += record(0x0085, le32(uint32_t(offset)) + QByteArray(1, 0) + QByteArray(1, char(e.kind)) + unicodeString(e.name, true));
            offset += e.stream.size();
        }
        globals += sstRecord + eof;
        for (const auto& e : entries) globals += e.stream;
        return globals;
    }

    // One stream "Workbook" in a version-3 compound file, kept out of the
    // mini stream by padding it to at least 4096 bytes.
    static QByteArray compound(QByteArray stream, const QString& streamName)
    {
        const uint32_t streamSize = uint32_t(std::max<qsizetype>(stream.size(), 4096));
        stream.resize(((streamSize + 511) / 512) * 512, 0);
        const uint32_t streamSectors = uint32_t(stream.size() / 512);
        const uint32_t sectorsPerFat = 128;
        const uint32_t fatSectors = (2 + streamSectors + sectorsPerFat) / sectorsPerFat + 1;
        const uint32_t dirSector = fatSectors, firstStreamSector = fatSectors + 1;
        const uint32_t total = firstStreamSector + streamSectors;
        std::vector<uint32_t> fat(fatSectors * sectorsPerFat, 0xFFFFFFFF);
        for (uint32_t i = 0; i < fatSectors; ++i) fat[i] = 0xFFFFFFFD;
        fat[dirSector] = 0xFFFFFFFE;
        for (uint32_t i = firstStreamSector; i < total; ++i) fat[i] = i + 1 < total ? i + 1 : 0xFFFFFFFE;

        QByteArray header = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(16, 0);
        header += le16(0x003E) + le16(0x0003) + le16(0xFFFE) + le16(9) + le16(6) + QByteArray(6, 0);
        header += le32(0) + le32(fatSectors) + le32(dirSector) + le32(0) + le32(0x1000);
        header += le32(0xFFFFFFFE) + le32(0) + le32(0xFFFFFFFE) + le32(0);
        for (uint32_t i = 0; i < 109; ++i) header += le32(i < fatSectors ? i : 0xFFFFFFFF);

        QByteArray fatBytes;
        for (uint32_t v : fat) fatBytes += le32(v);

        auto entry = [&](const QString& name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
            QByteArray e(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
            e.resize(64, 0);
            e += le16(name.isEmpty() ? 0 : uint16_t((name.size() + 1) * 2));
            e += QByteArray(1, char(type)) + QByteArray(1, 1);
            e += le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child);
            e += QByteArray(16, 0) + le32(0) + QByteArray(16, 0);
            e += le32(start) + le32(size) + le32(0);
            return e;
        };
        QByteArray directory = entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0);
        directory += entry(streamName, 2, 0xFFFFFFFF, firstStreamSector, streamSize);
        directory += entry(QString(), 0, 0xFFFFFFFF, 0, 0) + entry(QString(), 0, 0xFFFFFFFF, 0, 0);
        return header + fatBytes + directory + stream;
    }

    std::vector<CellRecord> cells_;
    std::vector<QString> strings_;
    QByteArray sheetTail_, globalsTail_;
};

}  // namespace kavo::test
