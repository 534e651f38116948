/*
 * Reads cell values from a legacy binary workbook held in memory. Compound finds the sectors of
 * the container, reads its allocation tables and directory, and hands back a named stream.
 * readBiffRecords then walks that stream's records in two passes. The first pass, over the
 * globals, collects sheet offsets, number formats, cell-format entries and the date system. The
 * second starts at the first sheet whose kind byte is 0 and turns formula, string and
 * boolean/error records within the limits into cells. Every read goes through Bytes, so short or
 * truncated data reads as zeros instead of past the buffer.
 */
#include "platform/xlsx/biff_records.h"

#include <QHash>
#include <QtEndian>
#include <cstring>

namespace kavo::xlsx::detail {

namespace {

// Chain markers in the allocation tables, one ending a chain and one marking an unused sector;
// chain() stops at either.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// Bounds-checked little-endian reads: out of range gives 0 and marks failure.
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : data_(data) {}
    // Negative offsets and lengths are refused too. For example, u32(size - 2) fails has(size - 2,
    // 4) and gives 0.
    bool has(qint64 offset, qint64 length) const { return offset >= 0 && length >= 0 && offset + length <= data_.size(); }
    uint8_t u8(qint64 offset) const { return has(offset, 1) ? uint8_t(data_[qsizetype(offset)]) : 0; }
    uint16_t u16(qint64 offset) const
    {
        return has(offset, 2) ? qFromLittleEndian<uint16_t>(data_.constData() + offset) : 0;
    }
    uint32_t u32(qint64 offset) const
    {
        return has(offset, 4) ? qFromLittleEndian<uint32_t>(data_.constData() + offset) : 0;
    }
    double f64(qint64 offset) const
    {
        return has(offset, 8) ? qFromLittleEndian<double>(data_.constData() + offset) : 0;
    }
    const QByteArray& data() const { return data_; }

private:
    // A reference only: each Bytes below is built over an array that lives at least as long as it
    // is used.
    const QByteArray& data_;
};

// The streams of a compound file (version 3 or 4).
class Compound {
public:
    explicit Compound(const QByteArray& file) : bytes_(file) {}

    bool open()
    {
        // Refuses data without the eight-byte signature, or shorter than the 512-byte header,
        // which is all that is read before the sector size is known.
        if (!bytes_.data().startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")) || !bytes_.has(0, 512)) return false;
        const uint16_t shift = bytes_.u16(30), miniShift = bytes_.u16(32);
        // Only 512- or 4096-byte sectors (shift 9 or 12) with 64-byte mini sectors are accepted;
        // stream() relies on that 64.
        if ((shift != 9 && shift != 12) || miniShift != 6) return false;
        sectorSize_ = 1u << shift;
        miniCutoff_ = bytes_.u32(56);
        // Sector n starts at (n + 1) * sectorSize_ because the header fills the first slot. A
        // 5120-byte file with 512-byte sectors gives 5119 / 512 = 9 sectors, numbered 0..8.
        sectorCount_ = uint32_t(std::max<qint64>(0, (bytes_.data().size() - 1) / sectorSize_));
        // FAT sectors: 109 in the header, the rest in the DIFAT chain.
        std::vector<uint32_t> fatSectors;
        // Capping the declared FAT count at the sector count stops a large header value from
        // driving the loops below.
        const uint32_t fatCount = std::min(bytes_.u32(44), sectorCount_);
        for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(bytes_.u32(76 + 4 * i));
        uint32_t difat = bytes_.u32(68);
        // guard limits the DIFAT walk to sectorCount_ steps, so a looping chain ends. Each DIFAT
        // sector gives sectorSize_ / 4 - 1 entries, and its last word links to the next.
        for (uint32_t guard = 0; difat < sectorCount_ && fatSectors.size() < fatCount && guard < sectorCount_; ++guard) {
            const qint64 base = offset(difat);
            for (uint32_t i = 0; i + 1 < sectorSize_ / 4 && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(bytes_.u32(base + 4 * i));
            difat = bytes_.u32(base + sectorSize_ - 4);
        }
        for (uint32_t s : fatSectors) {
            // One FAT sector number outside the file fails the whole open. Each valid one appends
            // sectorSize_ / 4 entries to fat_, in the listed order.
            if (s >= sectorCount_) return false;
            for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(bytes_.u32(offset(s) + 4 * i));
        }
        // The directory is read up to 1 << 24 bytes. Fewer than 128 bytes means even the root
        // entry is missing.
        directory_ = fatChain(bytes_.u32(48), 1 << 24);
        if (directory_.size() < 128) return false;
        // Names are at most 32 UTF-16 units with their end (64 bytes); the
        // first entry is the root. A longer length would be read past the
        // name field by a reader that trusts it.
        const Bytes dir(directory_);
        // The root is recognised by type byte 5 at offset 66. stream() later considers only
        // entries of type 2.
        if (dir.u8(66) != 5) return false;
        for (qint64 e = 0; e + 128 <= directory_.size(); e += 128) {
            const uint16_t nameLength = dir.u16(e + 64);
            if (nameLength > 64 || nameLength % 2 != 0) return false;
        }
        // The mini stream lives in the root entry's chain.
        miniStream_ = fatChain(dir.u32(116), dir.u32(120));
        // The mini FAT is an ordinary FAT chain starting at the header word at 60. It is unpacked
        // into 32-bit entries, and a trailing partial word is dropped.
        const QByteArray miniFatBytes = fatChain(bytes_.u32(60), 1 << 24);
        const Bytes miniFat(miniFatBytes);
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat_.push_back(miniFat.u32(i));
        return true;
    }

    // The stream of that name (case ignored), empty when missing.
    QByteArray stream(const QString& name) const
    {
        const Bytes dir(directory_);
        for (qint64 e = 0; e + 128 <= directory_.size(); e += 128) {
            if (dir.u8(e + 66) != 2) continue;  // not a stream
            // The stored length counts bytes including the terminating unit. A 10-character name
            // stored as 22 compares 22 / 2 - 1 = 10 units.
            const int length = std::min<int>(dir.u16(e + 64), 64);
            if (length < 2) continue;
            const QString entry = QString::fromUtf16(reinterpret_cast<const char16_t*>(directory_.constData() + e), length / 2 - 1);
            if (entry.compare(name, Qt::CaseInsensitive) != 0) continue;
            const uint32_t start = dir.u32(e + 116), size = dir.u32(e + 120);
            // Below the cutoff, a stream is chained through miniFat_ in 64-byte units at s * 64
            // inside miniStream_. For example, a 100-byte stream takes two mini sectors (128
            // bytes) and is cut back to 100.
            if (size < miniCutoff_)
                return chain(start, miniFat_, 64, [](uint32_t s) { return qint64(s) * 64; }, miniStream_, size);
            return fatChain(start, size);
        }
        return {};
    }

private:
    qint64 offset(uint32_t sector) const { return (qint64(sector) + 1) * sectorSize_; }

    // A chain of whole sectors of the file.
    QByteArray fatChain(uint32_t start, qint64 limit) const
    {
        // limit is a byte count: open() passes 1 << 24 for tables and the directory, and stream()
        // passes the entry's declared size.
        return chain(start, fat_, sectorSize_, [this](uint32_t s) { return offset(s); }, bytes_.data(), limit);
    }

    // Follows a chain through a table, at most `limit` bytes; a loop or a
    // sector outside the data ends it.
    template <class Offset>
    static QByteArray chain(uint32_t start, const std::vector<uint32_t>& table, uint32_t unit, Offset offsetOf,
                            const QByteArray& data, qint64 limit)
    {
        QByteArray out;
        uint32_t s = start;
        // Ends at either marker, at an index past the table, after table.size() + 1 steps (so a
        // loop cannot run forever), or once limit bytes are gathered.
        for (size_t steps = 0; s != kEndOfChain && s != kFreeSector && s < table.size() && steps <= table.size() &&
                               out.size() < limit;
             ++steps) {
            const qint64 at = offsetOf(s);
            // A unit reaching past the data ends the chain early, and what was read so far is
            // kept.
            if (at < 0 || at + unit > data.size()) break;
            out.append(data.constData() + at, qsizetype(unit));
            s = table[s];
        }
        // Whole units can overshoot the limit, so the tail is cut to the requested size.
        if (out.size() > limit) out.truncate(qsizetype(limit));
        return out;
    }

    Bytes bytes_;
    // These defaults hold only until open() reads sectorSize_ and miniCutoff_ from the header.
    uint32_t sectorSize_ = 512, sectorCount_ = 0, miniCutoff_ = 4096;
    std::vector<uint32_t> fat_, miniFat_;
    QByteArray directory_, miniStream_;
};

// An unrecognised code falls back to #N/A, the same text as 0x2A.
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
    default: return QStringLiteral("#N/A");
    }
}

// XLUnicodeString at offset inside a record body: 16-bit count, flags, characters.
QString unicodeString(const Bytes& b, qint64 at, qint64 end)
{
    const uint16_t count = b.u16(at);
    const uint8_t flags = b.u8(at + 2);
    qint64 p = at + 3;
    if (flags & 0x08) p += 2;  // rich-text run count
    if (flags & 0x04) p += 4;  // phonetic size
    const bool wide = flags & 0x01;
    // The count is cut to what fits before end. With 10 bytes left, a wide string of count 8 keeps
    // 5 characters and a narrow one keeps 8.
    const qint64 available = std::max<qint64>(0, end - p);
    const qint64 chars = std::min<qint64>(count, wide ? available / 2 : available);
    if (!b.has(p, wide ? chars * 2 : chars)) return {};
    // Flag bit 0x01 selects 16-bit units; otherwise each byte is one Latin-1 character.
    if (wide) return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.data().constData() + p), qsizetype(chars));
    return QString::fromLatin1(b.data().constData() + p, qsizetype(chars));
}

}  // namespace

BiffRecords readBiffRecords(const QByteArray& file, const ReadLimits& limits)
{
    BiffRecords result;
    Compound compound(file);
    // A container that cannot be opened returns marked damaged, with no cells.
    if (!compound.open()) {
        result.damaged = true;
        return result;
    }
    const QByteArray stream = compound.stream(QStringLiteral("Workbook"));
    const Bytes b(stream);
    if (stream.isEmpty()) {
        // Older workbooks keep a "Book" stream, which FreeXL reads.
        result.damaged = compound.stream(QStringLiteral("Book")).isEmpty();
        return result;
    }
    // The stream must begin with record type 0x0809, the same type required at the sheet's offset
    // below.
    if (b.u16(0) != 0x0809) {
        result.damaged = true;
        return result;
    }
    // Other versions return neither damaged nor with ok set, so the caller can tell unsupported
    // from broken.
    if (b.u16(4) != 0x0600) return result;  // BIFF8 only

    // Globals: sheets, formats, cell formats, date system.
    struct Sheet {
        uint32_t offset;
        uint8_t kind;
    };
    std::vector<Sheet> sheets;
    QHash<int, QString> formats;
    std::vector<uint16_t> xfFormats;
    bool date1904 = false;
    qint64 at = 0;
    // Records are a 16-bit type, a 16-bit length, then the body. A body past the stream or longer
    // than 8224 bytes makes the file damaged, and the globals are capped at a million records.
    for (int guard = 0; b.has(at, 4) && guard < 1000000; ++guard) {
        const uint16_t type = b.u16(at), length = b.u16(at + 2);
        const qint64 body = at + 4, end = body + length;
        if (!b.has(body, length) || length > 8224) {
            result.damaged = true;
            return result;
        }
        if (type == 0x000A) break;  // end of the globals
        // Sheet entries keep their stream offset and the kind byte at body + 5, in file order.
        if (type == 0x0085) sheets.push_back({b.u32(body), b.u8(body + 5)});
        if (type == 0x041E) formats.insert(b.u16(body), unicodeString(b, body + 2, end));
        // Cell-format entries are indexed by their position here; isDate reads a cell's format id
        // through that index.
        if (type == 0x00E0) xfFormats.push_back(b.u16(body + 2));
        if (type == 0x0022) date1904 = b.u16(body) == 1;
        at = end;
    }
    // ok means the globals were read. Only the first sheet of kind 0 is read.
    result.ok = true;
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].kind == 0) {
            result.worksheetIndex = int(i);
            break;
        }
    }
    if (result.worksheetIndex < 0) return result;

    auto isDate = [&](uint16_t xf) {
        if (xf >= xfFormats.size()) return false;
        const int id = xfFormats[xf];
        return isDateFormat(id, formats.value(id));
    };
    at = sheets[size_t(result.worksheetIndex)].offset;
    // If the sheet offset does not point at the expected starting record, no cells are read, but
    // ok stays set.
    if (b.u16(at) != 0x0809) return result;
    // Rows are stored from 1, so pendingRow 0 means no formula is awaiting its text.
    int pendingRow = 0, pendingColumn = 0;  // a formula whose text result follows
    for (int guard = 0; b.has(at, 4) && guard < 10000000; ++guard) {
        const uint16_t type = b.u16(at), length = b.u16(at + 2);
        const qint64 body = at + 4, end = body + length;
        // A truncated record ends the sheet quietly and keeps the cells read so far, unlike the
        // globals pass.
        if (!b.has(body, length)) break;
        // at moves on before the record is handled, so the continue statements below still
        // advance.
        at = end;
        if (type == 0x000A) break;
        switch (type) {
        // Every value-bearing record is counted, whether or not it is in range or becomes a cell.
        case 0x00FD: case 0x0203: case 0x027E: case 0x00BD: case 0x0204: case 0x0205: case 0x0006:
            ++result.valueRecords;
            break;
        default: break;
        }
        // Every record's first four bytes are read as a 1-based row and column. They only have
        // meaning for cell records, where inRange checks them against the caller's limits.
        const int row = b.u16(body) + 1, column = b.u16(body + 2) + 1;
        const bool inRange = row <= limits.maxRow && column <= limits.maxColumn;
        if (type == 0x0006 && length >= 20) {  // FORMULA
            // Every FORMULA record, even one out of range, clears the pending text, so a STRING is
            // never given to an earlier formula.
            pendingRow = 0;
            if (!inRange) continue;
            // 0xFFFF in the last two result bytes marks a non-numeric result whose kind is the
            // byte at body + 6; otherwise the eight bytes are a double.
            if (b.u16(body + 12) == 0xFFFF) {
                switch (b.u8(body + 6)) {
                case 0: pendingRow = row, pendingColumn = column; break;  // text in the next STRING record
                case 1: result.cells.push_back({row, column, {CellKind::Boolean, b.u8(body + 8) ? QStringLiteral("True") : QStringLiteral("False")}}); break;
                case 2: result.cells.push_back({row, column, {CellKind::Error, errorText(b.u8(body + 8))}}); break;
                default: result.cells.push_back({row, column, {}}); break;  // empty text
                }
            } else {
                const double value = b.f64(body + 6);
                // A number becomes date text when its cell format's number format is a date
                // format, and number text otherwise.
                std::optional<QString> date = isDate(b.u16(body + 4)) ? dateText(value, date1904) : std::nullopt;
                result.cells.push_back({row, column, date ? Cell{CellKind::Date, *date} : Cell{CellKind::Number, numberText(value)}});
            }
        } else if (type == 0x0207 && pendingRow) {  // STRING: the text result of the formula before
            result.cells.push_back({pendingRow, pendingColumn, {CellKind::Text, unicodeString(b, body, end)}});
            pendingRow = 0;
        } else if (type == 0x0205 && length >= 8 && inRange) {  // BOOLERR
            const uint8_t value = b.u8(body + 6);
            result.cells.push_back({row, column, b.u8(body + 7) ? Cell{CellKind::Error, errorText(value)}
                                                                : Cell{CellKind::Boolean, value ? QStringLiteral("True") : QStringLiteral("False")}});
        }
    }
    return result;
}

}  // namespace kavo::xlsx::detail
