#include "platform/xlsx/xls_reader.h"

#include "platform/xlsx/compound_file.h"

#include <QByteArray>
#include <QHash>
#include <iconv.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace kavo::xlsx::detail {

namespace {

const QString kDamaged = QStringLiteral("Excel文件已损坏，不能读取！");

struct Failure {
    QString message;
};

[[noreturn]] void damaged() { throw Failure{kDamaged}; }

// Record types (BIFF5 and BIFF8 share them).
enum : uint16_t {
    kFormula = 0x0006, kEof = 0x000A, kDateMode = 0x0022, kFilePass = 0x002F, kContinue = 0x003C,
    kCodePage = 0x0042, kBoundSheet = 0x0085, kMulRk = 0x00BD, kRString = 0x00D6, kXf = 0x00E0,
    kMergedCells = 0x00E5, kSst = 0x00FC, kLabelSst = 0x00FD, kNumber = 0x0203, kLabel = 0x0204,
    kBoolErr = 0x0205, kString = 0x0207, kRk = 0x027E, kFormat = 0x041E, kBof = 0x0809, kWsBool = 0x0081,
    kDimensions = 0x0200,
};
constexpr uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;
constexpr uint16_t kWorksheetSubstream = 0x0010;

// Byte strings of BIFF5 workbooks are in the workbook's code page.
class CodePage {
public:
    CodePage() = default;
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;
    ~CodePage()
    {
        if (cd_ != iconv_t(-1)) iconv_close(cd_);
    }

    // False for a code page that glibc cannot convert.
    bool set(uint16_t codePage)
    {
        if (cd_ != iconv_t(-1)) iconv_close(cd_);
        cd_ = iconv_t(-1);
        QByteArray name;
        switch (codePage) {
        case 367: name = "ASCII"; break;
        case 1200: case 0x8001: name = "CP1252"; break;  // 0x8001: Windows Latin 1 as Excel names it
        case 10000: case 0x8000: name = "MACINTOSH"; break;
        default: name = "CP" + QByteArray::number(codePage); break;
        }
        cd_ = iconv_open("UTF-16LE", name.constData());
        return cd_ != iconv_t(-1);
    }

    QString decode(const char* data, qsizetype length) const
    {
        bool ascii = true;
        for (qsizetype i = 0; i < length && ascii; ++i) ascii = uchar(data[i]) < 0x80;
        if (ascii || cd_ == iconv_t(-1)) return QString::fromLatin1(data, length);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(length * 4 + 4, Qt::Uninitialized);
        char* in = const_cast<char*>(data);
        size_t inLeft = size_t(length);
        char* to = out.data();
        size_t toLeft = size_t(out.size());
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &to, &toLeft) != size_t(-1)) break;
            if (errno == E2BIG) break;  // cannot happen: four bytes for every byte in
            // A byte that is no character of the code page, or a cut-off pair:
            // the replacement character in its place.
            if (toLeft < 2) break;
            *to++ = char(0xFD), *to++ = char(0xFF);
            toLeft -= 2;
            ++in, --inLeft;
        }
        QString text(qsizetype((out.size() - qsizetype(toLeft)) / 2), Qt::Uninitialized);
        qFromLittleEndian<quint16>(out.constData(), text.size(), text.data());
        return text;
    }

private:
    iconv_t cd_ = iconv_t(-1);
};

// Reads the body of a record and, where it runs on, the CONTINUE records
// after it. Any read past the end of what is there refuses the file.
class Cursor {
public:
    Cursor(const Bytes& b, qint64 body, qint64 end) : b_(b), pos_(body), end_(end) {}

    qint64 left() const { return end_ - pos_; }

    uint8_t u8()
    {
        while (pos_ >= end_) nextSegment();
        return b_.u8(pos_++);
    }
    uint16_t u16()
    {
        const uint16_t low = u8();
        return uint16_t(low | (u8() << 8));
    }
    uint32_t u32()
    {
        const uint32_t low = u16();
        return low | (uint32_t(u16()) << 16);
    }
    void skip(qint64 n)
    {
        while (n > 0) {
            if (pos_ >= end_) nextSegment();
            const qint64 take = std::min(n, end_ - pos_);
            pos_ += take, n -= take;
        }
    }

    // BIFF8 characters: one byte (Latin-1) or two (UTF-16LE) each. Where the
    // characters run on into a CONTINUE record, its first byte says again
    // whether they are one or two bytes wide.
    QString chars(uint32_t count, bool wide)
    {
        QString text;
        text.reserve(qsizetype(std::min<qint64>(count, b_.size())));
        while (count > 0) {
            if (pos_ >= end_) {
                nextSegment();
                if (!rawContinue_) wide = u8() & 0x01;
                continue;
            }
            const qint64 available = wide ? (end_ - pos_) / 2 : end_ - pos_;
            if (available == 0) {  // half a character before the record ends
                if (!rawContinue_) damaged();
                text.append(QChar(u16()));
                --count;
                continue;
            }
            const qsizetype n = qsizetype(std::min<qint64>(count, available));
            if (wide) {
                const qsizetype at = text.size();
                text.resize(at + n);
                qFromLittleEndian<quint16>(b_.at(pos_), n, text.data() + at);
                pos_ += 2 * n;
            } else {
                text.append(QLatin1String(b_.at(pos_), n));
                pos_ += n;
            }
            count -= uint32_t(n);
        }
        return text;
    }

    // A BIFF8 string: 16-bit count (8-bit for short ones), flags, optional
    // rich-text runs and phonetic data after the characters.
    QString unicodeString(bool shortCount = false)
    {
        // The shared strings always repeat the width at the start of a CONTINUE
        // record; some programs split the one string of a cell record into
        // CONTINUE records as plain bytes instead, told by its total length.
        if (!sharedStrings_ && !shortCount && left() >= 3 && b_.u16(end_) == kContinue) {
            const uint16_t count = b_.u16(pos_);
            const uint8_t flags = b_.u8(pos_ + 2);
            rawContinue_ = !(flags & 0x0C) && continuedLength() == 3 + qint64(count) * ((flags & 0x01) ? 2 : 1);
        }
        const uint32_t count = shortCount ? u8() : u16();
        const uint8_t flags = u8();
        const uint32_t runs = (flags & 0x08) ? u16() : 0;
        const uint32_t phonetic = (flags & 0x04) ? u32() : 0;
        QString text = chars(count, flags & 0x01);
        skip(qint64(runs) * 4);
        skip(phonetic);
        return text;
    }

    // A BIFF5 byte string with an 8- or 16-bit count, in the code page. A text
    // longer than its record runs on into CONTINUE records as plain bytes
    // (other programs than Excel 95, which stops at 255, write such cells);
    // the bytes are joined before decoding, as a character may be split.
    QString byteString(const CodePage& codePage, bool shortCount = false)
    {
        const uint32_t count = shortCount ? u8() : u16();
        if (continuedLength() < count) damaged();
        QByteArray bytes;
        bytes.reserve(count);
        for (qint64 n = count; n > 0;) {
            if (pos_ >= end_) nextSegment();
            const qint64 take = std::min(n, end_ - pos_);
            bytes.append(b_.at(pos_), take);
            pos_ += take, n -= take;
        }
        return codePage.decode(bytes.constData(), bytes.size());
    }

    // Bytes from here to the end of the record and the CONTINUE records after it.
    qint64 continuedLength() const
    {
        qint64 total = end_ - pos_;
        for (qint64 at = end_; b_.has(at, 4) && b_.u16(at) == kContinue; at += 4 + b_.u16(at + 2))
            total += b_.u16(at + 2);
        return total;
    }

    // For the shared strings: a string in a CONTINUE record starts with its header.
    void setSharedStrings() { sharedStrings_ = true; }

private:
    void nextSegment()
    {
        if (!b_.has(end_, 4) || b_.u16(end_) != kContinue) damaged();
        const qint64 body = end_ + 4, length = b_.u16(end_ + 2);
        if (!b_.has(body, length)) damaged();
        pos_ = body;
        end_ = body + length;
    }

    const Bytes& b_;
    qint64 pos_, end_;
    bool rawContinue_ = false, sharedStrings_ = false;
};

struct Record {
    uint16_t type = 0;
    qint64 body = 0, length = 0;
};

// Record headers one after the other; a record that runs past the end of
// the stream, or a stream that ends before its last EOF, refuses the file.
class Records {
public:
    Records(const Bytes& b, qint64 at) : b_(b), at_(at) {}
    Record next()
    {
        if (!b_.has(at_, 4)) damaged();
        Record r{b_.u16(at_), at_ + 4, b_.u16(at_ + 2)};
        if (!b_.has(r.body, r.length)) damaged();
        at_ = r.body + r.length;
        return r;
    }

private:
    const Bytes& b_;
    qint64 at_;
};

QString errorText(uint8_t code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: damaged();  // no error value has that code
    }
}

// The number of an RK value: a 30-bit integer or the high 30 bits of a
// double, either of them possibly times 100.
double rkValue(uint32_t rk)
{
    double value;
    if (rk & 0x02) {
        value = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

struct Globals {
    bool biff8 = true;
    bool date1904 = false;
    std::vector<QString> sharedStrings;
    std::vector<bool> dateXf;  // per cell format: does its number format show a date?
    qint64 worksheetOffset = -1;
};

class WorkbookReader {
public:
    WorkbookReader(const QByteArray& stream, const ReadLimits& limits) : b_(stream), limits_(limits) {}

    Sheet read()
    {
        readGlobals();
        return readSheet();
    }

private:
    void readGlobals()
    {
        Records records(b_, 0);
        const Record bof = records.next();
        if (bof.type != kBof || bof.length < 4) damaged();
        const uint16_t version = b_.u16(bof.body);
        if (version != kBiff8 && version != kBiff5) damaged();
        g_.biff8 = version == kBiff8;
        if (!g_.biff8 && !codePage_.set(1252)) damaged();

        struct SheetEntry {
            uint32_t offset;
            uint8_t kind;
        };
        std::vector<SheetEntry> sheets;
        QHash<int, QString> formats;
        std::vector<uint16_t> xfFormats;
        for (Record r = records.next(); r.type != kEof; r = records.next()) {
            Cursor in(b_, r.body, r.body + r.length);
            switch (r.type) {
            case kFilePass: throw Failure{QStringLiteral("Excel文件已加密，不能读取！")};
            case kCodePage:
                if (!g_.biff8 && !codePage_.set(in.u16()))
                    throw Failure{QStringLiteral("Excel文件的字符集不受支持，不能读取！")};
                break;
            case kDateMode: g_.date1904 = in.u16() == 1; break;
            case kFormat: {
                const int id = in.u16();
                formats.insert(id, g_.biff8 ? in.unicodeString() : in.byteString(codePage_, true));
                break;
            }
            case kXf:
                in.skip(2);
                xfFormats.push_back(in.u16());
                break;
            case kBoundSheet: {
                const uint32_t offset = in.u32();
                in.skip(1);
                sheets.push_back({offset, in.u8()});
                break;
            }
            case kSst:
                if (g_.biff8) readSharedStrings(in);
                break;
            default: break;
            }
        }
        g_.dateXf.reserve(xfFormats.size());
        for (uint16_t id : xfFormats) g_.dateXf.push_back(isDateFormat(id, formats.value(id)));

        // The first worksheet; chart, macro, module and dialog sheets are passed over.
        for (const SheetEntry& s : sheets) {
            if (s.kind != 0) continue;
            if (!b_.has(s.offset, 8) || b_.u16(s.offset) != kBof) damaged();
            if (b_.u16(s.offset + 6) != kWorksheetSubstream || isDialogSheet(s.offset)) continue;
            g_.worksheetOffset = s.offset;
            break;
        }
        if (g_.worksheetOffset < 0) throw Failure{QStringLiteral("Excel文件中没有工作表！")};
    }

    // A dialog sheet is a worksheet substream whose sheet options say so;
    // they come before the first cell.
    bool isDialogSheet(qint64 offset) const
    {
        Records records(b_, offset);
        records.next();  // BOF
        for (Record r = records.next(); r.type != kEof && r.type != kDimensions; r = records.next())
            if (r.type == kWsBool) return r.length >= 2 && (b_.u16(r.body) & 0x0010);
        return false;
    }

    void readSharedStrings(Cursor& in)
    {
        in.skip(4);  // total count of uses
        const uint32_t unique = in.u32();
        if (unique > b_.size() / 3) damaged();  // every string takes at least three bytes
        in.setSharedStrings();
        g_.sharedStrings.reserve(unique);
        for (uint32_t i = 0; i < unique; ++i) g_.sharedStrings.push_back(in.unicodeString());
    }

    QString cellString(Cursor& in) { return g_.biff8 ? in.unicodeString() : in.byteString(codePage_); }

    Cell numberCell(uint16_t xf, double value) const
    {
        if (xf < g_.dateXf.size() && g_.dateXf[xf])
            if (auto text = dateText(value, g_.date1904)) return {CellKind::Date, *text};
        return {CellKind::Number, numberText(value)};
    }

    Sheet readSheet()
    {
        Sheet sheet;
        std::vector<CellRange> merges;
        struct {
            int row = 0, column = 0;
        } pendingText;  // a formula whose text result is in the STRING record after it
        auto put = [&](int row, int column, Cell cell) {
            if (row <= limits_.maxRow && column <= limits_.maxColumn) sheet.set(row, column, std::move(cell));
        };
        Records records(b_, g_.worksheetOffset);
        int depth = 0;  // embedded charts are substreams of their own
        for (;;) {
            const Record r = records.next();
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof && --depth == 0) break;
            if (depth != 1) continue;
            Cursor in(b_, r.body, r.body + r.length);
            switch (r.type) {
            case kNumber: case kRk: case kLabelSst: case kLabel: case kRString: case kBoolErr: case kFormula:
            case kMulRk:
                if (pendingText.row) damaged();  // the text result of the formula before is missing
                break;
            default: break;
            }
            switch (r.type) {
            case kNumber: case kRk: case kLabelSst: case kLabel: case kRString: case kBoolErr: case kFormula: {
                if (r.length < 6) damaged();
                const int row = in.u16() + 1, column = in.u16() + 1;
                const uint16_t xf = in.u16();
                switch (r.type) {
                case kNumber: {
                    if (r.length < 14) damaged();
                    put(row, column, numberCell(xf, b_.f64(r.body + 6)));
                    break;
                }
                case kRk: put(row, column, numberCell(xf, rkValue(in.u32()))); break;
                case kLabelSst: {
                    const uint32_t index = in.u32();
                    if (index >= g_.sharedStrings.size()) damaged();
                    put(row, column, {CellKind::Text, g_.sharedStrings[index]});
                    break;
                }
                case kLabel: case kRString: put(row, column, {CellKind::Text, cellString(in)}); break;
                case kBoolErr: {
                    const uint8_t value = in.u8();
                    if (in.u8()) put(row, column, {CellKind::Error, errorText(value)});
                    else put(row, column, {CellKind::Boolean, value ? QStringLiteral("True") : QStringLiteral("False")});
                    break;
                }
                case kFormula: {
                    if (r.length < 20) damaged();
                    if (b_.u16(r.body + 12) != 0xFFFF) {
                        put(row, column, numberCell(xf, b_.f64(r.body + 6)));
                        break;
                    }
                    const uint8_t value = b_.u8(r.body + 8);
                    switch (b_.u8(r.body + 6)) {
                    case 0: pendingText = {row, column}; break;
                    case 1: put(row, column, {CellKind::Boolean, value ? QStringLiteral("True") : QStringLiteral("False")}); break;
                    case 2: put(row, column, {CellKind::Error, errorText(value)}); break;
                    case 3: break;  // an empty text
                    default: damaged();
                    }
                    break;
                }
                default: break;
                }
                break;
            }
            case kString:
                if (!pendingText.row) break;  // a text result already given (shared formulas repeat none)
                put(pendingText.row, pendingText.column, {CellKind::Text, cellString(in)});
                pendingText = {};
                break;
            case kMulRk: {
                if (r.length < 12 || (r.length - 6) % 6 != 0) damaged();
                const int row = in.u16() + 1, first = in.u16() + 1;
                const int count = int((r.length - 6) / 6);
                if (b_.u16(r.body + r.length - 2) + 1 != first + count - 1) damaged();
                for (int i = 0; i < count; ++i) {
                    const uint16_t xf = in.u16();
                    put(row, first + i, numberCell(xf, rkValue(in.u32())));
                }
                break;
            }
            case kMergedCells: {
                const int count = in.u16();
                if (r.length < 2 + 8 * count) damaged();
                for (int i = 0; i < count; ++i) {
                    CellRange m;
                    m.firstRow = in.u16() + 1, m.lastRow = in.u16() + 1;
                    m.firstColumn = in.u16() + 1, m.lastColumn = in.u16() + 1;
                    merges.push_back(m);
                }
                break;
            }
            default: break;
            }
        }
        if (pendingText.row) damaged();
        if (!sheet.emptyMergedAway(merges)) damaged();
        return sheet;
    }

    Bytes b_;
    const ReadLimits& limits_;
    Globals g_;
    CodePage codePage_;
};

}  // namespace

ReadResult readXls(const QByteArray& file, const ReadLimits& limits)
{
    try {
        CompoundFile compound(file);
        if (!compound.open()) damaged();
        // Excel 97 and later keep the workbook in "Workbook", Excel 5 and 95 in "Book".
        QByteArray stream = compound.stream(QStringLiteral("Workbook"), limits.maxPartBytes);
        if (stream.isEmpty()) stream = compound.stream(QStringLiteral("Book"), limits.maxPartBytes);
        if (stream.isEmpty()) {
            if (compound.has(QStringLiteral("EncryptedPackage")))
                return {std::nullopt, QStringLiteral("Excel文件已加密，不能读取！")};
            return {std::nullopt, QStringLiteral("文件不是Excel工作簿，不能读取！")};
        }
        WorkbookReader reader(stream, limits);
        return {reader.read(), QString()};
    } catch (const Failure& failure) {
        return {std::nullopt, failure.message};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, QStringLiteral("Excel文件过大，不能读取！")};
    }
}

}  // namespace kavo::xlsx::detail
