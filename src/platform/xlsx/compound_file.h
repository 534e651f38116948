#pragma once
// The streams of a compound file (the container of .xls workbooks), read from
// the whole file held in memory. Never reads outside the file, whatever it holds.
#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <vector>

namespace kavo::xlsx::detail {

// Bounds-checked little-endian reads: out of range gives 0.
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : data_(data) {}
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
    const char* at(qint64 offset) const { return data_.constData() + offset; }
    qint64 size() const { return data_.size(); }
    const QByteArray& data() const { return data_; }

private:
    const QByteArray& data_;
};

class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& file) : bytes_(file) {}

    // False for a file that is not a sound compound file (version 3 or 4).
    bool open();

    // The stream of that name (case ignored), at most maxBytes long; empty when missing.
    QByteArray stream(const QString& name, qint64 maxBytes) const;
    // True when a stream or storage of that name exists.
    bool has(const QString& name) const;

private:
    qint64 offset(uint32_t sector) const { return (qint64(sector) + 1) * sectorSize_; }
    QByteArray fatChain(uint32_t start, qint64 limit) const;
    qint64 entry(const QString& name) const;

    Bytes bytes_;
    uint32_t sectorSize_ = 512, sectorCount_ = 0, miniCutoff_ = 4096;
    std::vector<uint32_t> fat_, miniFat_;
    QByteArray directory_, miniStream_;
};

}  // namespace kavo::xlsx::detail
