/*
 * Implements the scanner backend and device on libsane. SaneBackend lists devices and opens
 * handles, remembering each device's type string from the last listing. SaneDevice wraps one
 * handle: it exposes the dialog options by name, sets values, and reads a page frame by frame into
 * a PageAssembler through sane_start, sane_get_parameters and sane_read. SANE failures surface as
 * ScannerError, with a GOOD status standing for data the assembler cannot use.
 */
#include "platform/scanner/sane_backend.h"

#include "platform/scanner/page_assembler.h"
#include "platform/scanner/sane_texts.h"

#include <QHash>
#include <QRegularExpression>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace kavo::scanner {

using imaging::Image;

namespace {

void ensureSane()
{
    // call_once runs sane_init once per process, even when several threads call sources or open
    // first. The version it reports is not used.
    static std::once_flag once;
    std::call_once(once, [] {
        SANE_Int version = 0;
        sane_init(&version, nullptr);
    });
}

[[noreturn]] void fail(SANE_Status status, const char* where)
{
    // Maps the SANE status to the program's own status and records where the call failed.
    throw ScannerError(statusFromSane(status), QString::fromLatin1(where));
}

const QStringList& dialogOptions()
{
    // The options offered to the dialog, in this order; device_settings replays kept values in the
    // same order.
    static const QStringList names = {OptionName::Source, OptionName::Mode,  OptionName::Depth,
                                      OptionName::Resolution, OptionName::Left, OptionName::Top,
                                      OptionName::Right, OptionName::Bottom};
    return names;
}

QString unitText(SANE_Unit unit)
{
    switch (unit) {
    case SANE_UNIT_DPI: return QStringLiteral("dpi");
    case SANE_UNIT_MM: return QStringLiteral("mm");
    case SANE_UNIT_BIT: return QStringLiteral("bit");
    default: return QString();
    }
}

double wordValue(const SANE_Option_Descriptor* d, SANE_Word w)
{
    // FIXED words are SANE fixed-point values, converted with SANE_UNFIX, while INT words are
    // taken as they are.
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}

class SaneDevice : public ScannerDevice {
public:
    SaneDevice(QString name, SANE_Handle handle, QString type) : name_(std::move(name)), h_(handle), type_(std::move(type)) {}
    ~SaneDevice() override
    {
        // The handle is cancelled before it is closed, so an acquisition in progress is ended
        // first.
        sane_cancel(h_);
        sane_close(h_);
    }

    QString name() const override { return name_; }

    std::vector<DeviceOption> options() override
    {
        std::vector<DeviceOption> result;
        for (const QString& n : dialogOptions()) {
            // Options the device lacks, or has inactive right now, are left out of the list.
            const int i = find(n);
            if (i < 0) continue;
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            DeviceOption o;
            o.name = n;
            // In Chinese through the backends' own message catalogue.
            o.title = saneText(d->title ? d->title : d->name);
            // desc may be null, and saneText then gives an empty string.
            o.description = saneText(d->desc);
            o.unit = unitText(d->unit);
            o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
            o.value = value(i, d);
            if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
                o.kind = DeviceOption::Kind::Choice;
                // A SANE string list ends with a null pointer.
                for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
                    o.choices << QString::fromUtf8(*s);
            } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
                o.kind = DeviceOption::Kind::Choice;
                const SANE_Word* list = d->constraint.word_list;
                // A SANE word list holds its length in element 0, so the values are elements 1
                // through list[0].
                for (int k = 1; k <= list[0]; ++k) o.choices << QString::number(wordValue(d, list[k]));
            } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
                o.minimum = wordValue(d, d->constraint.range->min);
                o.maximum = wordValue(d, d->constraint.range->max);
                o.step = wordValue(d, d->constraint.range->quant);
            } else {
                // Unconstrained numbers get a range of 0 to 1e6.
                o.minimum = 0;
                o.maximum = 1e6;
            }
            result.push_back(o);
        }
        return result;
    }

    void setOption(const QString& name, const QVariant& v) override
    {
        const int i = find(name);
        if (i < 0) return;  // not offered by this device (or not active now)
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
        // Options the software cannot set are skipped without an error.
        if (!SANE_OPTION_IS_SETTABLE(d->cap)) return;
        SANE_Status s;
        if (d->type == SANE_TYPE_STRING) {
            QByteArray text = v.toString().toUtf8();
            // The buffer is at least the option's declared size and always ends in a zero byte.
            text.resize(std::max<qsizetype>(text.size() + 1, d->size), '\0');
            s = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, text.data(), nullptr);
        } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
            const double x = v.toDouble();
            // Fixed options convert through SANE_FIX, and integer ones round to nearest, so 299.6
            // gives 300.
            SANE_Word w = d->type == SANE_TYPE_FIXED ? SANE_FIX(x) : SANE_Word(std::lround(x));
            s = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, &w, nullptr);
        } else if (d->type == SANE_TYPE_BOOL) {
            SANE_Word w = v.toBool() ? SANE_TRUE : SANE_FALSE;
            s = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, &w, nullptr);
        } else {
            // Other option types are not set.
            return;
        }
        // A refused value raises, and applyKeptSettings catches that for each option.
        if (s != SANE_STATUS_GOOD) fail(s, "setOption");
    }

    bool isFeeder() override
    {
        // Matched case-insensitively against the current source value, so a source such as "ADF
        // Duplex" counts as a feeder.
        static const QRegularExpression feeder(QStringLiteral("feeder|adf|automatic|duplex"),
                                               QRegularExpression::CaseInsensitiveOption);
        const int i = find(OptionName::Source);
        if (i >= 0) return value(i, sane_get_option_descriptor(h_, i)).toString().contains(feeder);
        // Without a source option, the type from the last listing decides. If sources was never
        // called, the type is empty and this gives false.
        return type_.contains(QStringLiteral("sheetfed"), Qt::CaseInsensitive);
    }

    std::optional<Image> readPage(const std::atomic_bool& stopRequested) override
    {
        // The resolution is read once before scanning starts and passed to the image at the end.
        const auto [dpiX, dpiY] = resolution();
        if (stopRequested) stop(SANE_STATUS_CANCELLED, "readPage");
        SANE_Status s = sane_start(h_);
        // An empty feeder gives no page rather than an error.
        if (s == SANE_STATUS_NO_DOCS) return std::nullopt;
        PageAssembler page;
        // Reads go in chunks of 256 KiB, which the assembler splits into lines.
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            // This checks the status of the first sane_start and of the one that begins each later
            // frame.
            if (s != SANE_STATUS_GOOD) stop(s, "sane_start");
            SANE_Parameters p;
            s = sane_get_parameters(h_, &p);
            if (s != SANE_STATUS_GOOD) stop(s, "sane_get_parameters");
            FrameFormat f;
            switch (p.format) {
            case SANE_FRAME_GRAY: f.kind = FrameKind::Gray; break;
            case SANE_FRAME_RGB: f.kind = FrameKind::Rgb; break;
            case SANE_FRAME_RED: f.kind = FrameKind::Red; break;
            case SANE_FRAME_GREEN: f.kind = FrameKind::Green; break;
            case SANE_FRAME_BLUE: f.kind = FrameKind::Blue; break;
            // Unknown frame formats raise BadFrame.
            default: stop(SANE_STATUS_GOOD, "frame");
            }
            f.depth = p.depth;
            f.pixelsPerLine = p.pixels_per_line;
            f.bytesPerLine = p.bytes_per_line;
            // SANE reports -1 lines when the height is not known in advance, matching
            // FrameFormat's convention.
            f.lines = p.lines;
            f.lastFrame = p.last_frame;
            if (!page.beginFrame(f)) stop(SANE_STATUS_GOOD, "frame");
            for (;;) {
                // A stop is seen between chunks.
                if (stopRequested) stop(SANE_STATUS_CANCELLED, "sane_read");
                SANE_Int length = 0;
                s = sane_read(h_, reinterpret_cast<SANE_Byte*>(buffer.data()), SANE_Int(buffer.size()), &length);
                // EOF ends the current frame, not necessarily the page.
                if (s == SANE_STATUS_EOF) break;
                if (s != SANE_STATUS_GOOD) stop(s, "sane_read");
                page.append(buffer.data(), size_t(length));
            }
            // A frame with no whole line raises BadFrame.
            if (!page.endFrame()) stop(SANE_STATUS_GOOD, "frame");
            // The frame marked last ends the loop. Otherwise another sane_start begins the next
            // pass.
            if (page.complete()) break;
            if (stopRequested) stop(SANE_STATUS_CANCELLED, "sane_start");
            s = sane_start(h_);  // the next frame of a three-pass page
        }
        Image image = page.takeImage(dpiX, dpiY);
        // An empty result (missing colour, mismatched sizes, over the memory limit) raises
        // BadFrame.
        if (image.isNull()) stop(SANE_STATUS_GOOD, "frame");
        return image;
    }

    void cancel() override { sane_cancel(h_); }

private:
    // Raises: a SANE failure by its status, GOOD standing for data we cannot
    // use. The session cancels the acquisition after it, once it has told its
    // caller that no page will come (a driver's cancel may not return).
    [[noreturn]] void stop(SANE_Status s, const char* where)
    {
        if (s == SANE_STATUS_GOOD) throw ScannerError(ScanStatus::BadFrame, QString::fromLatin1(where));
        fail(s, where);
    }

    int find(const QString& name)
    {
        // The key is compared byte for byte with the descriptor names.
        const QByteArray key = name.toLatin1();
        SANE_Int count = 0;
        // Option 0 holds the option count, which includes itself, so the search starts at 1.
        if (sane_control_option(h_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            // A name found but inactive gives -1, the same as a name not found.
            if (d && d->name && key == d->name) return SANE_OPTION_IS_ACTIVE(d->cap) ? i : -1;
        }
        return -1;
    }

    QVariant value(int i, const SANE_Option_Descriptor* d)
    {
        // Inactive options and options with no value buffer give an invalid QVariant.
        if (!SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0) return {};
        // One extra zero byte keeps a string terminated even when the backend fills the whole
        // size.
        std::vector<char> buffer(size_t(d->size) + 1, '\0');
        if (sane_control_option(h_, i, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
            return {};
        if (d->type == SANE_TYPE_STRING) return QString::fromUtf8(buffer.data());
        SANE_Word w;
        // memcpy reads the first word without assuming alignment; for word arrays only that first
        // element is returned.
        std::memcpy(&w, buffer.data(), sizeof w);
        if (d->type == SANE_TYPE_BOOL) return bool(w);
        if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) return wordValue(d, w);
        return {};
    }

    std::pair<int, int> resolution()
    {
        auto read = [this](const char* name) {
            const int i = find(QString::fromLatin1(name));
            return i < 0 ? 0 : int(std::lround(value(i, sane_get_option_descriptor(h_, i)).toDouble()));
        };
        const int both = read(SANE_NAME_SCAN_RESOLUTION);
        const int x = read(SANE_NAME_SCAN_X_RESOLUTION), y = read(SANE_NAME_SCAN_Y_RESOLUTION);
        // Separate x and y resolutions win over the shared one, and y falls back to x. With x 300,
        // no y and shared 600 the result is 300 by 300; with none set it is 0 by 0.
        return {x > 0 ? x : both, y > 0 ? y : (x > 0 ? x : both)};
    }

    QString name_;
    SANE_Handle h_;
    QString type_;
};

class SaneBackend : public ScannerBackend {
public:
    std::vector<SourceInfo> sources() override
    {
        ensureSane();
        const SANE_Device** list = nullptr;
        std::vector<SourceInfo> result;
        // A failed or empty listing gives no sources. SANE_FALSE for local_only asks for network
        // devices as well.
        if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return result;
        for (const SANE_Device** d = list; *d; ++d) {
            SourceInfo s;
            s.name = QString::fromUtf8((*d)->name);
            s.vendor = QString::fromUtf8((*d)->vendor);
            s.model = QString::fromUtf8((*d)->model);
            s.type = QString::fromUtf8((*d)->type);
            result.push_back(s);
            // The type is remembered by name for devices opened later.
            types_[s.name] = s.type;
        }
        return result;
    }

    std::unique_ptr<ScannerDevice> open(const QString& name) override
    {
        ensureSane();
        SANE_Handle h = nullptr;
        const SANE_Status s = sane_open(name.toUtf8().constData(), &h);
        // INVAL, or GOOD with a null handle, is reported as the device being gone.
        if (s != SANE_STATUS_GOOD || !h)
            throw ScannerError(s == SANE_STATUS_INVAL || s == SANE_STATUS_GOOD ? ScanStatus::DeviceGone
                                                                             : statusFromSane(s),
                               QStringLiteral("open ") + name);
        return std::make_unique<SaneDevice>(name, h, types_.value(name));
    }

private:
    QHash<QString, QString> types_;
};

}  // namespace

std::shared_ptr<ScannerBackend> saneBackend()
{
    // One backend is shared by all callers for the life of the process.
    static std::shared_ptr<ScannerBackend> backend = std::make_shared<SaneBackend>();
    return backend;
}

}  // namespace kavo::scanner
