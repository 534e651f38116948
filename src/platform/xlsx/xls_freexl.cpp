/*
 * Reads one .xls sheet with FreeXL inside a forked child process, so a failure inside the library
 * cannot take the calling process with it. The child writes a byte stream to a pipe: a status
 * byte, then for Ok a run of cell records, each opened by tag 1 and holding row, column, kind,
 * length and UTF-8 text, closed by tag 0 for a complete sheet or tag 2 and an error code. The
 * parent reads the pipe under one overall deadline, kills the child if it runs out, reaps it, and
 * only decodes the stream when the child exited with status 0.
 */
#include "platform/xlsx/xls_freexl.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <freexl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavo::xlsx::detail {

namespace {

const QString kEncrypted = QStringLiteral("Excel文件已加密，不能读取！");
const QString kDamaged = QStringLiteral("Excel文件已损坏，不能读取！");
// The deadline covers the whole read, not each poll.
constexpr int kTimeoutMs = 60000;

// What the child sends: a status, then the cells.
enum Status : uint8_t { Ok = 0, OpenFailed = 1, Encrypted = 2, NoSheet = 3, ReadFailed = 4 };
enum Kind : uint8_t { KindNumber = 1, KindText = 2, KindDate = 3 };

// Codes without a message of their own get the damaged-file message with the code in it.
QString freexlMessage(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("不能打开Excel文件！");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("Excel文件过大，不能读取！");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return QStringLiteral("文件不是Excel工作簿，不能读取！");
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("Excel文件的字符集不受支持，不能读取！");
    default: return QStringLiteral("Excel文件已损坏，不能读取（错误码 %1）！").arg(code);
    }
}

// ---- child side: plain C, no Qt, ends with _exit.

class PipeWriter {
public:
    // Buffers up to 64 KiB before each write. _exit runs no destructors, so every exit path must
    // call flush() itself.
    explicit PipeWriter(int fd) : fd_(fd) {}
    ~PipeWriter() { flush(); }
    void bytes(const void* data, size_t n)
    {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const size_t room = sizeof buffer_ - used_;
            const size_t take = n < room ? n : room;
            std::memcpy(buffer_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == sizeof buffer_) flush();
        }
    }
    template <class T>
    void value(T v) { bytes(&v, sizeof v); }
    void flush()
    {
        size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            // A failed or zero-length write ends the child with status 3, which the parent reports
            // as a damaged file.
            if (n <= 0) _exit(3);
            done += size_t(n);
        }
        used_ = 0;
    }

private:
    int fd_;
    char buffer_[65536];
    size_t used_ = 0;
};

// Walks every cell of the selected sheet's rows and columns, clipped to the limits, writing each
// number, text or date cell; other value types write nothing. Returns the first FreeXL error, with
// any set once a cell has gone out, so the caller knows the stream already holds cells of this
// sheet.
int readSheetInChild(const void* handle, unsigned short index, const ReadLimits& limits, PipeWriter& out, bool& any)
{
    int rc = freexl_select_active_worksheet(handle, index);
    if (rc != FREEXL_OK) return rc;
    unsigned int rows = 0;
    unsigned short columns = 0;
    if ((rc = freexl_worksheet_dimensions(handle, &rows, &columns)) != FREEXL_OK) return rc;
    const unsigned int rowEnd = rows < unsigned(limits.maxRow) ? rows : unsigned(limits.maxRow);
    const unsigned int columnEnd = columns < unsigned(limits.maxColumn) ? columns : unsigned(limits.maxColumn);
    for (unsigned int r = 0; r < rowEnd; ++r) {
        for (unsigned int c = 0; c < columnEnd; ++c) {
            FreeXL_CellValue value;
            // An error mid-sheet returns at once; the cells written so far stay in the stream.
            if ((rc = freexl_get_cell_value(handle, r, (unsigned short)c, &value)) != FREEXL_OK) return rc;
            char number[40];
            const char* text = nullptr;
            uint8_t kind = 0;
            switch (value.type) {
            case FREEXL_CELL_INT:
                std::snprintf(number, sizeof number, "%d", value.value.int_value);
                text = number, kind = KindNumber;
                break;
            case FREEXL_CELL_DOUBLE: {
                const double d = value.value.double_value;
                // The number text of workbook.h: 15 significant digits.
                if (d != d || d - d != 0) std::snprintf(number, sizeof number, "#NUM!");  // NaN, infinite
                else if (d == 0) std::snprintf(number, sizeof number, "0");
                else std::snprintf(number, sizeof number, "%.15G", d);
                text = number, kind = KindNumber;
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT: text = value.value.text_value, kind = KindText; break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: text = value.value.text_value, kind = KindDate; break;
            default: break;
            }
            if (!kind || !text) continue;
            const uint32_t length = uint32_t(std::strlen(text));
            out.value<uint8_t>(1);  // a cell follows
            out.value<uint32_t>(r + 1);
            out.value<uint16_t>(uint16_t(c + 1));
            out.value<uint8_t>(kind);
            out.value<uint32_t>(length);
            out.bytes(text, length);
            any = true;
        }
    }
    return FREEXL_OK;
}

// Never returns: each path flushes and ends with _exit(0). A negative sheetIndex tries the sheets
// in order until one reads completely; a given index is read alone and must be below the sheet
// count.
[[noreturn]] void runChild(const QByteArray& path, int sheetIndex, const ReadLimits& limits, int fd)
{
    PipeWriter out(fd);
    const void* handle = nullptr;
    int rc = freexl_open(path.constData(), &handle);
    if (rc != FREEXL_OK) {
        out.value<uint8_t>(OpenFailed);
        out.value<int32_t>(rc);
        out.flush();
        _exit(0);
    }
    unsigned int info = 0, sheets = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        out.value<uint8_t>(Encrypted);
        out.flush();
        _exit(0);
    }
    // A requested index at or past the sheet count is reported as no sheet.
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        (sheetIndex >= 0 && unsigned(sheetIndex) >= sheets)) {
        out.value<uint8_t>(NoSheet);
        out.flush();
        _exit(0);
    }
    // The cells go out after the status; a failure half-way is told at the end.
    out.value<uint8_t>(Ok);
    int firstError = FREEXL_OK;
    const unsigned first = sheetIndex >= 0 ? unsigned(sheetIndex) : 0;
    // Indexes are passed as unsigned short, so the last one tried is 0xFFFE at most; with 3 sheets
    // and no index, sheets 0 to 2 are tried.
    const unsigned last = sheetIndex >= 0 ? unsigned(sheetIndex) : (sheets < 0xFFFF ? sheets - 1 : 0xFFFE);
    for (unsigned index = first; index <= last; ++index) {
        bool any = false;
        rc = readSheetInChild(handle, (unsigned short)index, limits, out, any);
        if (rc == FREEXL_OK) {
            out.value<uint8_t>(0);  // end: the sheet is complete
            out.flush();
            _exit(0);
        }
        // The first error is kept, as it belongs to the earliest sheet tried.
        if (firstError == FREEXL_OK) firstError = rc;
        // Trying another sheet after cells of this one were sent would mix two sheets in one
        // stream.
        if (any) break;  // cells of a broken sheet went out: no other sheet
    }
    out.value<uint8_t>(2);  // end with a failure
    out.value<int32_t>(firstError);
    out.flush();
    _exit(0);
}

// ---- parent side.

class Reader {
public:
    // Reads the received bytes in native order, which matches the child's since both run the same
    // program on the same machine; value() and text() return false rather than read past the end.
    explicit Reader(const QByteArray& data) : data_(data) {}
    bool has(qsizetype n) const { return at_ + n <= data_.size(); }
    template <class T>
    bool value(T& v)
    {
        if (!has(sizeof v)) return false;
        std::memcpy(&v, data_.constData() + at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    bool text(uint32_t length, QString& out)
    {
        if (!has(qsizetype(length))) return false;
        out = QString::fromUtf8(data_.constData() + at_, qsizetype(length));
        at_ += length;
        return true;
    }

private:
    const QByteArray& data_;
    qsizetype at_ = 0;
};

// Decodes the child's stream in the order it was written; any shortfall or unknown status gives
// the damaged-file message.
ReadResult decode(const QByteArray& data)
{
    Reader in(data);
    uint8_t status = 0;
    if (!in.value(status)) return {std::nullopt, kDamaged};
    int32_t code = 0;
    switch (status) {
    case Ok: break;
    case OpenFailed: return {std::nullopt, in.value(code) ? freexlMessage(code) : kDamaged};
    case Encrypted: return {std::nullopt, kEncrypted};
    case NoSheet: return {std::nullopt, QStringLiteral("Excel文件中没有工作表！")};
    default: return {std::nullopt, kDamaged};
    }
    Sheet sheet;
    for (;;) {
        uint8_t tag = 0;
        // The stream ended before an end tag.
        if (!in.value(tag)) return {std::nullopt, kDamaged};  // cut short
        if (tag == 0) return {std::move(sheet), QString()};
        if (tag == 2) return {std::nullopt, in.value(code) ? freexlMessage(code) : kDamaged};
        uint32_t row = 0, length = 0;
        uint16_t column = 0;
        uint8_t kind = 0;
        QString text;
        if (!in.value(row) || !in.value(column) || !in.value(kind) || !in.value(length) || !in.text(length, text))
            return {std::nullopt, kDamaged};
        // Any tag other than 0 and 2 is read as a cell record; an unknown kind becomes Text.
        sheet.set(int(row), int(column),
                  {kind == KindNumber ? CellKind::Number : kind == KindDate ? CellKind::Date : CellKind::Text, text});
    }
}

}  // namespace

ReadResult readXlsSheetIsolated(const QString& path, int sheetIndex, const ReadLimits& limits)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    int fds[2];
    if (::pipe(fds) != 0) return {std::nullopt, QStringLiteral("不能打开Excel文件！")};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {std::nullopt, QStringLiteral("不能打开Excel文件！")};
    }
    if (child == 0) {
        ::close(fds[0]);
        // runChild never returns, so the child never reaches the parent code below.
        runChild(encodedPath, sheetIndex, limits, fds[1]);
    }
    ::close(fds[1]);
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    char buffer[65536];
    for (;;) {
        const qint64 left = kTimeoutMs - clock.elapsed();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the time ran out; a poll error other than EINTR ends reading without counting
        // as a timeout.
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes means the child closed its end, normally by exiting.
        if (n <= 0) break;
        data.append(buffer, qsizetype(n));
    }
    ::close(fds[0]);
    // Only a timed-out child is killed; otherwise it has finished writing and waitpid just reaps
    // it.
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A timeout, a non-zero exit status (3 from a failed write) or death by a signal, such as a
    // crash inside FreeXL, all give the damaged-file message.
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {std::nullopt, kDamaged};
    return decode(data);
}

}  // namespace kavo::xlsx::detail
