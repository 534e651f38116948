/*
 * Translates SANE option texts through the backends' zh_CN message catalogue, which is parsed
 * directly from its file. saneText loads the catalogue under a mutex on its first call, then
 * returns the translation of a text, or the text itself when there is none.
 */
#include "platform/scanner/sane_texts.h"

#include <QFile>
#include <QHash>
#include <QtEndian>

#include <libintl.h>

#include <mutex>

namespace kavo::scanner {
namespace {

constexpr char kDomain[] = "sane-backends";

struct Catalogue {
    bool loaded = false;
    QHash<QByteArray, QString> texts;
};

Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

std::mutex& lock()
{
    static std::mutex m;
    return m;
}

QString systemCatalogue()
{
    // Where gettext looks for the domain's catalogues (bindtextdomain with
    // no folder only asks).
    const char* folder = bindtextdomain(kDomain, nullptr);
    // With no folder bound for the domain, the default locale folder is used.
    return QString::fromLocal8Bit(folder ? folder : "/usr/share/locale") + QStringLiteral("/zh_CN/LC_MESSAGES/") +
           QString::fromLatin1(kDomain) + QStringLiteral(".mo");
}

// A GNU message catalogue: magic, revision, count, offsets of the original
// and translated string tables (length and offset of each string).
QHash<QByteArray, QString> readCatalogue(const QString& path)
{
    QHash<QByteArray, QString> texts;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return texts;
    const QByteArray b = f.readAll();
    // A file shorter than the seven-word header gives no texts.
    if (b.size() < 28) return texts;
    const auto* data = reinterpret_cast<const uchar*>(b.constData());
    const quint32 magic = qFromLittleEndian<quint32>(data);
    // The magic is first read little-endian. If it only matches big-endian, every later word is
    // read big-endian.
    const bool little = magic == 0x950412deU;
    if (!little && qFromBigEndian<quint32>(data) != 0x950412deU) return texts;
    const auto word = [&](qint64 at) -> qint64 {
        // Offsets outside the file read as -1, which the callers treat as failure.
        if (at < 0 || at + 4 > b.size()) return -1;
        return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
    };
    const auto string = [&](qint64 table, qint64 i, bool* ok) -> QByteArray {
        // Each table entry is eight bytes: length, then offset.
        const qint64 length = word(table + 8 * i), at = word(table + 8 * i + 4);
        *ok = length >= 0 && at >= 0 && at + length <= b.size();
        return *ok ? QByteArray(b.constData() + at, length) : QByteArray();
    };
    const qint64 count = word(8), originals = word(12), translations = word(16);
    if (count < 0 || originals < 0 || translations < 0) return texts;
    bool utf8 = false;
    for (qint64 i = 0; i < count; ++i) {
        bool ok1 = false, ok2 = false;
        const QByteArray id = string(originals, i, &ok1), text = string(translations, i, &ok2);
        // A single bad entry discards the whole catalogue.
        if (!ok1 || !ok2) return {};
        if (id.isEmpty()) {  // the header names the character set
            // The entry with an empty original is the header, whose Content-Type names the
            // character set.
            utf8 = text.toLower().contains("charset=utf-8");
            continue;
        }
        if (id.contains('\x04')) continue;  // a text with a context
        // Plural forms: the first form of each.
        texts.insert(id.left(id.indexOf('\0') < 0 ? id.size() : id.indexOf('\0')),
                     QString::fromUtf8(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'))));
    }
    // A catalogue not declared UTF-8 gives no texts, since every string is decoded as UTF-8.
    if (!utf8) texts.clear();
    return texts;
}

}  // namespace

QString saneText(const char* text)
{
    if (!text) return {};
    const QByteArray key(text);
    std::lock_guard<std::mutex> guard(lock());
    Catalogue& c = catalogue();
    // Loaded at most once: a missing or unreadable file still marks the catalogue loaded, so it is
    // not read again.
    if (!c.loaded) {
        c.texts = readCatalogue(systemCatalogue());
        c.loaded = true;
    }
    const QString found = c.texts.value(key);
    // A text with no translation, or an empty one, falls back to the original text.
    return found.isEmpty() ? QString::fromUtf8(text) : found;
}

}  // namespace kavo::scanner
