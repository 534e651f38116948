#include "platform/imaging/pdf_writer.h"

#include "platform/fs/atomic_file.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/jpeg_codec.h"
#include "platform/imaging/tiff_io.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavo::imaging {

namespace {

// The object that lists the pages; every update writes a new version of it.
constexpr int kPagesObject = 2;

struct ImageStream {
    QByteArray dict;  // the keys of the image dictionary, without /Length
    QByteArray data;
};

QByteArray num(double v) { return QByteArray::number(v, 'f', 2); }

bool encodeImage(const Image& img, PdfCodec codec, int quality, ImageStream& out)
{
    const int w = img.width(), h = img.height(), depth = img.depth();
    const EncodedData& enc = img.encoded();
    QByteArray head = "/Type /XObject /Subtype /Image /Width " + QByteArray::number(w) + " /Height " +
                      QByteArray::number(h);
    if (codec == PdfCodec::G4) {
        if (depth != 1) return false;
        bool blackIs1 = false;
        if (enc.kind == EncodedData::Kind::G4) {
            out.data = enc.bytes;
            blackIs1 = enc.blackIs1;
        } else {
            out.data = encodeG4(img);
        }
        if (out.data.isEmpty()) return false;
        out.dict = head + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " +
                   QByteArray::number(w) + " /Rows " + QByteArray::number(h) +
                   (blackIs1 ? " /BlackIs1 true" : "") + " >>";
        return true;
    }
    if (codec == PdfCodec::Dct) {
        if (depth == 1) return false;
        const int components = depth == 32 ? 3 : 1;
        bool transform = true;
        if (enc.kind == EncodedData::Kind::Jpeg && enc.components == components) {
            out.data = enc.bytes;
            transform = enc.colorTransform;
        } else {
            out.data = encodeJpegStream(img, quality, false);
        }
        if (out.data.isEmpty()) return false;
        out.dict = head + (components == 3 ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray") +
                   " /BitsPerComponent 8 /Filter /DCTDecode";
        if (components == 3 && !transform) out.dict += " /DecodeParms << /ColorTransform 0 >>";
        return true;
    }
    // Flate over the plain rows.
    const size_t lineBytes = depth == 1 ? size_t(w + 7) / 8 : depth == 8 ? size_t(w) : size_t(w) * 3;
    std::vector<uint8_t> rows(lineBytes * size_t(h));
    PIX* pix = img.pix();
    const l_int32 wpl = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    std::vector<l_uint32> tmp(static_cast<size_t>(wpl));
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + size_t(y) * size_t(wpl);
        uint8_t* dst = rows.data() + size_t(y) * lineBytes;
        if (depth == 32) {
            for (int x = 0; x < w; ++x) {
                *dst++ = uint8_t(line[x] >> 24);
                *dst++ = uint8_t(line[x] >> 16);
                *dst++ = uint8_t(line[x] >> 8);
            }
        } else {
            for (l_int32 i = 0; i < wpl; ++i) tmp[size_t(i)] = __builtin_bswap32(line[i]);
            std::memcpy(dst, tmp.data(), lineBytes);
        }
    }
    size_t n = 0;
    l_uint8* z = zlibCompress(rows.data(), rows.size(), &n);
    if (!z) return false;
    out.data = QByteArray(reinterpret_cast<const char*>(z), qsizetype(n));
    lept_free(z);
    out.dict = head + (depth == 32 ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray") +
               " /BitsPerComponent " + (depth == 1 ? "1 /Decode [1 0]" : "8") + " /Filter /FlateDecode";
    return true;
}

// Appends objects to a buffer that will start at `base` in the file, noting offsets.
struct Builder {
    QByteArray bytes;
    long long base = 0;
    std::vector<std::pair<int, long long>> offsets;  // object number, file offset

    void object(int number, const QByteArray& body)
    {
        offsets.emplace_back(number, base + bytes.size());
        bytes += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    void stream(int number, const QByteArray& dict, const QByteArray& data)
    {
        offsets.emplace_back(number, base + bytes.size());
        bytes += QByteArray::number(number) + " 0 obj\n<< " + dict + " /Length " + QByteArray::number(data.size()) +
                 " >>\nstream\n";
        bytes += data;
        bytes += "\nendstream\nendobj\n";
    }
    // The cross-reference section (one subsection per run of numbers) and the trailer.
    void finish(int size, long long prev)
    {
        std::sort(offsets.begin(), offsets.end());
        const long long xref = base + bytes.size();
        bytes += "xref\n";
        if (prev < 0) bytes += "0 1\n0000000000 65535 f \n";
        for (size_t i = 0; i < offsets.size();) {
            size_t j = i + 1;
            while (j < offsets.size() && offsets[j].first == offsets[j - 1].first + 1) ++j;
            bytes += QByteArray::number(offsets[i].first) + " " + QByteArray::number(qulonglong(j - i)) + "\n";
            for (size_t k = i; k < j; ++k) {
                char entry[32];
                std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", offsets[k].second);
                bytes += entry;
            }
            i = j;
        }
        bytes += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R";
        if (prev >= 0) bytes += " /Prev " + QByteArray::number(prev);
        bytes += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    }
};

// The page tree has two levels: the root (object 2) lists leaf nodes, each
// leaf lists up to kLeafSize pages. Adding a page rewrites one leaf and the
// root, so its cost does not grow with the pages already in the file.
constexpr int kLeafSize = 64;

QByteArray pagesNode(const std::vector<int>& kids, long long count, int parent)
{
    QByteArray s = "<< /Type /Pages";
    if (parent > 0) s += " /Parent " + QByteArray::number(parent) + " 0 R";
    s += " /Kids [";
    for (size_t i = 0; i < kids.size(); ++i) {
        if (i) s += ' ';
        s += QByteArray::number(kids[i]);
        s += " 0 R";
    }
    return s + "] /Count " + QByteArray::number(count) + " >>";
}

// Image, content and page objects numbered first, first + 1, first + 2.
void addPage(Builder& b, const Image& img, const ImageStream& s, int first, int parent)
{
    const double wpt = img.width() * 72.0 / (img.dpiX() > 0 ? img.dpiX() : 72);
    const double hpt = img.height() * 72.0 / (img.dpiY() > 0 ? img.dpiY() : 72);
    b.stream(first, s.dict, s.data);
    b.stream(first + 1, "", "q " + num(wpt) + " 0 0 " + num(hpt) + " 0 0 cm /Im0 Do Q");
    b.object(first + 2, "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /MediaBox [0 0 " +
                            num(wpt) + " " + num(hpt) + "] /Resources << /XObject << /Im0 " +
                            QByteArray::number(first) + " 0 R >> >> /Contents " + QByteArray::number(first + 1) +
                            " 0 R >>");
}

bool readAt(int fd, long long offset, qsizetype length, QByteArray& out)
{
    out.resize(length);
    qsizetype got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, out.data() + got, size_t(length - got), off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    out.resize(got);
    return got == length;
}

long long numberAfter(const QByteArray& s, qsizetype pos, qsizetype* end = nullptr)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
    qsizetype i = pos;
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - pos < 15) v = v * 10 + (s[i++] - '0');
    if (end) *end = i;
    return i == pos ? -1 : v;
}

// A pages node of ours: its kids (all "n 0 R") and its count.
bool parsePagesNode(const QByteArray& obj, int number, int size, std::vector<int>& kids, long long& count)
{
    if (!obj.startsWith(QByteArray::number(number) + " 0 obj") || !obj.contains("/Type /Pages")) return false;
    const qsizetype open = obj.indexOf("/Kids [");
    const qsizetype close = obj.indexOf(']', open);
    const qsizetype countKey = obj.indexOf("/Count");
    if (open < 0 || close < 0 || countKey < 0) return false;
    qsizetype pos = open + 7;
    while (true) {
        qsizetype e = 0;
        const long long n = numberAfter(obj, pos, &e);
        if (n < 0 || e > close) break;
        const long long gen = numberAfter(obj, e, &e);
        while (e < close && obj[e] == ' ') ++e;
        if (gen != 0 || e >= close || obj[e] != 'R' || n <= 0 || n >= size) return false;
        kids.push_back(int(n));
        pos = e + 1;
    }
    count = numberAfter(obj, countKey + 6);
    return !kids.empty() && count >= (long long)kids.size();
}

// The state of a PDF this writer made, from its last update: where that
// update's cross-reference section starts, the object count, the root's
// leaves and the last leaf's pages.
struct PdfState {
    long long xref = 0;
    int size = 0;
    std::vector<int> leaves;
    long long count = 0;
    std::vector<int> lastLeafKids;
};

bool readObject(int fd, long long fileSize, long long offset, QByteArray& obj)
{
    if (offset <= 0 || offset >= fileSize) return false;
    // A node holds at most a few thousand references; 1 MiB is ample.
    if (!readAt(fd, offset, qsizetype(std::min<long long>(fileSize - offset, 1 << 20)), obj)) return false;
    const qsizetype end = obj.indexOf("endobj");
    if (end < 0) return false;
    obj.truncate(end);
    return true;
}

bool readState(int fd, long long fileSize, PdfState& st)
{
    QByteArray tail;
    const long long tailLen = std::min<long long>(fileSize, 1024);
    if (!readAt(fd, fileSize - tailLen, qsizetype(tailLen), tail)) return false;
    const qsizetype sx = tail.lastIndexOf("startxref");
    if (sx < 0) return false;
    st.xref = numberAfter(tail, sx + 9);
    if (st.xref <= 0 || st.xref >= fileSize) return false;

    QByteArray section;
    if (!readAt(fd, st.xref, qsizetype(std::min<long long>(fileSize - st.xref, 65536)), section)) return false;
    if (!section.startsWith("xref")) return false;
    const qsizetype trailer = section.indexOf("trailer");
    if (trailer < 0) return false;
    std::vector<std::pair<long long, long long>> offsets;  // object number, offset
    qsizetype pos = 4;
    while (pos < trailer) {
        qsizetype e = 0;
        const long long first = numberAfter(section, pos, &e);
        if (first < 0 || e >= trailer) break;
        const long long n = numberAfter(section, e, &e);
        if (n < 0 || n > 100000) return false;
        while (e < section.size() && (section[e] == '\r' || section[e] == '\n' || section[e] == ' ')) ++e;
        for (long long k = 0; k < n; ++k) {
            const qsizetype entry = e + qsizetype(k) * 20;
            if (entry + 18 > trailer) return false;
            if (section[entry + 17] == 'n') offsets.emplace_back(first + k, numberAfter(section, entry));
        }
        pos = e + qsizetype(n) * 20;
    }
    const auto offsetOf = [&offsets](long long number) {
        for (const auto& [n, off] : offsets)
            if (n == number) return off;
        return -1LL;
    };
    const QByteArray dict = section.mid(trailer);
    const qsizetype sizeKey = dict.indexOf("/Size");
    if (sizeKey < 0 || !dict.contains("/Root 1 0 R")) return false;
    st.size = int(numberAfter(dict, sizeKey + 5));
    if (st.size < 7) return false;

    QByteArray obj;
    if (!readObject(fd, fileSize, offsetOf(kPagesObject), obj) ||
        !parsePagesNode(obj, kPagesObject, st.size, st.leaves, st.count))
        return false;
    // Every update rewrites or makes the last leaf, so it is in this section.
    long long leafCount = 0;
    const int last = st.leaves.back();
    return readObject(fd, fileSize, offsetOf(last), obj) &&
           parsePagesNode(obj, last, st.size, st.lastLeafKids, leafCount) && obj.contains("/Parent 2 0 R") &&
           leafCount == (long long)st.lastLeafKids.size();
}

// The end of the last whole update: the file's end, or, after an append that
// a crash cut short, the end of the last update before it (found by looking
// back for "%%EOF" over at most 64 MiB). -1 when there is none.
long long lastWholeEnd(int fd, long long fileSize, PdfState& state)
{
    if (readState(fd, fileSize, state)) return fileSize;
    const long long block = 65536, limit = std::max(0LL, fileSize - (64LL << 20));
    for (long long end = fileSize; end > limit;) {
        const long long start = std::max(limit, end - block);
        QByteArray chunk;
        // Overlap by a few bytes so that a marker across two blocks is seen.
        if (!readAt(fd, start, qsizetype(std::min(end + 6, fileSize) - start), chunk)) return -1;
        for (qsizetype at = chunk.lastIndexOf("%%EOF"); at >= 0; at = at > 0 ? chunk.lastIndexOf("%%EOF", at - 1) : -1) {
            long long candidate = start + at + 5;
            if (candidate < fileSize && chunk.size() > at + 5 && chunk[at + 5] == '\n') ++candidate;
            state = PdfState();
            if (candidate < fileSize && readState(fd, candidate, state)) return candidate;
        }
        end = start;
    }
    return -1;
}

int appendPdfPage(const Image& img, const ImageStream& s, const QString& path, bool durable)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ImagErr::WriteFailed;
    struct stat st {};
    PdfState state;
    const long long whole = ::fstat(fd, &st) == 0 ? lastWholeEnd(fd, st.st_size, state) : -1;
    if (whole < 0) {
        ::close(fd);
        return ImagErr::NotAppendable;
    }
    if (whole < st.st_size) {
        // Drop the remains of an append that did not finish.
        if (::ftruncate(fd, whole) != 0 || (durable && ::fdatasync(fd) != 0)) {
            ::close(fd);
            return ImagErr::WriteFailed;
        }
        st.st_size = whole;
    }
    Builder b;
    b.base = st.st_size;
    b.bytes = "\n";  // the old file ends with "%%EOF\n"; the update starts on a line of its own
    const int first = state.size;
    int size = first + 3;
    if (int(state.lastLeafKids.size()) < kLeafSize) {
        const int leaf = state.leaves.back();
        addPage(b, img, s, first, leaf);
        state.lastLeafKids.push_back(first + 2);
        b.object(leaf, pagesNode(state.lastLeafKids, (long long)state.lastLeafKids.size(), kPagesObject));
    } else {
        const int leaf = first + 3;
        size = first + 4;
        addPage(b, img, s, first, leaf);
        b.object(leaf, pagesNode({first + 2}, 1, kPagesObject));
        state.leaves.push_back(leaf);
    }
    b.object(kPagesObject, pagesNode(state.leaves, state.count + 1, 0));
    b.finish(size, state.xref);

    if (detail::appendCrashHere()) {
        // As a crash halfway through would leave it.
        [[maybe_unused]] const ssize_t half =
            ::pwrite(fd, b.bytes.constData(), size_t(b.bytes.size() / 2), off_t(st.st_size));
        ::close(fd);
        return ImagErr::WriteFailed;
    }
    int error = ImagErr::Ok;
    qsizetype done = 0;
    while (done < b.bytes.size()) {
        const ssize_t n = ::pwrite(fd, b.bytes.constData() + done, size_t(b.bytes.size() - done),
                                   off_t(st.st_size + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = writeFailure(n < 0 ? errno : ENOSPC);  // no byte taken: the disk is full
            break;
        }
        done += n;
    }
    if (error == ImagErr::Ok && durable && ::fdatasync(fd) != 0) error = writeFailure(errno);
    if (error != ImagErr::Ok && ::ftruncate(fd, st.st_size) != 0) error = ImagErr::WriteFailed;
    ::close(fd);
    return error;
}

}  // namespace

int writePdf(const Image& img, const QString& path, PdfCodec codec, int jpegQuality, bool append, bool durable)
{
    if (img.isNull()) return ImagErr::NoImage;
    ImageStream s;
    if (!encodeImage(img, codec, jpegQuality, s)) return ImagErr::BadSettings;
    const QFileInfo existing(path);
    if (append && existing.isFile() && existing.size() > 0) return appendPdfPage(img, s, path, durable);

    Builder b;
    b.bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(kPagesObject, pagesNode({3}, 1, 0));
    b.object(3, pagesNode({6}, 1, kPagesObject));
    addPage(b, img, s, 4, 3);
    b.finish(7, -1);
    return writeFileAtomically(path, b.bytes, nullptr, durable) ? ImagErr::Ok : writeFailure(errno);
}

}  // namespace kavo::imaging
