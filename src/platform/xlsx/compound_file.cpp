/*
 * Opens a compound file held in memory and hands out its streams by name. open() checks the
 * header, gathers the FAT sector numbers from the header and the DIFAT chain, builds the FAT from
 * those sectors, then loads the directory, the mini stream and the mini FAT, all through the
 * bounds-checked Bytes reads. stream() finds a directory entry by name and follows either the mini
 * FAT through the mini stream or the FAT through the file, both by the shared chain() walk. Until
 * open() succeeds the directory is empty, so entry() finds nothing and stream() returns empty.
 */
#include "platform/xlsx/compound_file.h"

#include <algorithm>

namespace kavo::xlsx::detail {

namespace {

// Either marker ends a chain walk.
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// Follows a chain through a table, at most `limit` bytes; a loop or a sector
// outside the data ends it.
template <class Offset>
QByteArray chain(uint32_t start, const std::vector<uint32_t>& table, uint32_t unit, Offset offsetOf,
                 const QByteArray& data, qint64 limit)
{
    QByteArray out;
    uint32_t s = start;
    // A chain that goes on longer than the table has entries must repeat a sector, so the steps
    // bound stops loops.
    for (size_t steps = 0;
         s != kEndOfChain && s != kFreeSector && s < table.size() && steps <= table.size() && out.size() < limit;
         ++steps) {
        const qint64 at = offsetOf(s);
        // A sector that would run past the end of the data ends the chain instead of being read
        // short.
        if (at < 0 || at + unit > data.size()) break;
        out.append(data.constData() + at, qsizetype(unit));
        s = table[s];
    }
    // Whole units are appended, so the result can pass the limit: 512-byte sectors with a limit of
    // 1000 read two sectors (1024 bytes), cut back to 1000.
    if (out.size() > limit) out.truncate(qsizetype(limit));
    return out;
}

}  // namespace

bool CompoundFile::open()
{
    if (!bytes_.data().startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")) || !bytes_.has(0, 512)) return false;
    const uint16_t shift = bytes_.u16(30), miniShift = bytes_.u16(32);
    // A shift of 9 gives 512-byte sectors and 12 gives 4096; mini sectors must be 64 bytes.
    if ((shift != 9 && shift != 12) || miniShift != 6) return false;
    sectorSize_ = 1u << shift;
    miniCutoff_ = bytes_.u32(56);
    // Sector 0 starts right after the header, one sector in: a 1536-byte file with 512-byte
    // sectors holds (1535) / 512 = 2 sectors.
    sectorCount_ = uint32_t(std::max<qint64>(0, (bytes_.size() - 1) / sectorSize_));
    // FAT sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<uint32_t> fatSectors;
    // Capping the FAT count at the sector count keeps a huge header value from driving the loops
    // below.
    const uint32_t fatCount = std::min(bytes_.u32(44), sectorCount_);
    for (uint32_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i) fatSectors.push_back(bytes_.u32(76 + 4 * i));
    uint32_t difat = bytes_.u32(68);
    // Each DIFAT sector is visited at most once per sector in the file; its last four bytes link
    // to the next one.
    for (uint32_t guard = 0; difat < sectorCount_ && fatSectors.size() < fatCount && guard < sectorCount_; ++guard) {
        const qint64 base = offset(difat);
        for (uint32_t i = 0; i + 1 < sectorSize_ / 4 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(bytes_.u32(base + 4 * i));
        difat = bytes_.u32(base + sectorSize_ - 4);
    }
    for (uint32_t s : fatSectors) {
        // A FAT sector outside the file makes the file unsound rather than being skipped.
        if (s >= sectorCount_) return false;
        for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(bytes_.u32(offset(s) + 4 * i));
    }
    directory_ = fatChain(bytes_.u32(48), 1 << 24);
    // Less than one 128-byte entry leaves no root entry.
    if (directory_.size() < 128) return false;
    // Names are at most 32 UTF-16 units with their end (64 bytes); the first
    // entry is the root.
    const Bytes dir(directory_);
    if (dir.u8(66) != 5) return false;
    for (qint64 e = 0; e + 128 <= directory_.size(); e += 128) {
        const uint16_t nameLength = dir.u16(e + 64);
        if (nameLength > 64 || nameLength % 2 != 0) return false;
    }
    // The mini stream lives in the root entry's chain.
    miniStream_ = fatChain(dir.u32(116), dir.u32(120));
    const QByteArray miniFatBytes = fatChain(bytes_.u32(60), 1 << 24);
    const Bytes miniFat(miniFatBytes);
    for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4) miniFat_.push_back(miniFat.u32(i));
    return true;
}

qint64 CompoundFile::entry(const QString& name) const
{
    const Bytes dir(directory_);
    for (qint64 e = 0; e + 128 <= directory_.size(); e += 128) {
        const uint8_t type = dir.u8(e + 66);
        if (type != 1 && type != 2) continue;  // neither a storage nor a stream
        const int length = std::min<int>(dir.u16(e + 64), 64);
        if (length < 2) continue;
        const QString entryName =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(directory_.constData() + e), length / 2 - 1);
        if (entryName.compare(name, Qt::CaseInsensitive) == 0) return e;
    }
    return -1;
}

bool CompoundFile::has(const QString& name) const { return entry(name) >= 0; }

QByteArray CompoundFile::stream(const QString& name, qint64 maxBytes) const
{
    const qint64 e = entry(name);
    const Bytes dir(directory_);
    // Only a stream entry (type 2) has data; a storage gives empty.
    if (e < 0 || dir.u8(e + 66) != 2) return {};
    const uint32_t start = dir.u32(e + 116);
    const qint64 size = std::min<qint64>(dir.u32(e + 120), maxBytes);
    // The declared size, not the size capped by maxBytes, chooses the mini stream, as it decides
    // where the stream was written.
    if (dir.u32(e + 120) < miniCutoff_)
        return chain(start, miniFat_, 64, [](uint32_t s) { return qint64(s) * 64; }, miniStream_, size);
    return fatChain(start, size);
}

QByteArray CompoundFile::fatChain(uint32_t start, qint64 limit) const
{
    return chain(start, fat_, sectorSize_, [this](uint32_t s) { return offset(s); }, bytes_.data(), limit);
}

}  // namespace kavo::xlsx::detail
