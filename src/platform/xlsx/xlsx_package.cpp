/*
 * Reads the first worksheet of an .xlsx package, from an archive already opened with libzip, into
 * a Sheet. readPackage calls readWorkbook first, which follows the package and workbook
 * relationships to find the worksheet, shared-strings and styles parts and the date1904 setting.
 * Next, readSharedStrings and readDateStyles build lookup tables that are indexed by cell
 * attributes. Last, readSheet streams the worksheet XML and turns each cell into a Cell through
 * makeCell. Every part goes through PartReader, which feeds QXmlStreamReader in decompressed
 * pieces and caps each part's size; any fault throws Failure, and readPackage turns that into a
 * message.
 */
#include "platform/xlsx/xlsx_package.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

namespace kavo::xlsx::detail {

namespace {

// Ends with a colon: every use appends the part name or what in it is wrong.
const QString kDamaged = QStringLiteral("Excel文件已损坏，不能读取：");

// Relationship types end with these names in both the transitional and the
// strict vocabulary.
bool relTypeIs(const QString& type, QStringView name) { return type.endsWith(u'/' + name.toString()); }

// Thrown from any depth of the reading; only readPackage catches it.
struct Failure {
    QString message;
};

// A failure of the zip library as the operator reads it: what is wrong, in
// Chinese, with the library's own words in brackets.
QString zipFailureText(zip_error_t* error)
{
    // The wording for every libzip code not listed below.
    const char* what = "压缩包已损坏";
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_ZLIB: what = "压缩数据已损坏"; break;
    case ZIP_ER_CRC: what = "数据校验不符，文件内容已改变"; break;
    case ZIP_ER_INCONS: what = "压缩包的目录与内容不一致"; break;
    case ZIP_ER_COMPNOTSUPP: what = "不支持该压缩方式"; break;
    case ZIP_ER_READ:
    case ZIP_ER_SEEK: what = "读取文件出错"; break;
    case ZIP_ER_MEMORY: what = "内存不足"; break;
    default: break;
    }
    // The brackets are full-width parentheses, which suit the Chinese text before them.
    return QString::fromUtf8(what) + u'\uff08' + QString::fromUtf8(zip_error_strerror(error)) + u'\uff09';
}

// One XML part of the package, decompressed in pieces and fed to the XML
// reader as it asks for more, so that a large worksheet is never held whole.
class PartReader {
public:
    // A part the archive lacks leaves file_ null, so exists() is false and the caller decides
    // whether that is an error. A part that is there but cannot be opened always throws.
    // ZIP_FL_NOCASE makes the name lookup ignore case.
    PartReader(zip_t* archive, const QString& name, qint64 maxBytes) : name_(name), maxBytes_(maxBytes)
    {
        const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0) return;
        file_ = zip_fopen_index(archive, zip_uint64_t(index), 0);
        if (!file_) {
            zip_error_t* error = zip_get_error(archive);
            const int code = zip_error_code_zip(error);
            // These codes get the "encrypted" message rather than "damaged", so the operator knows
            // a password is the problem.
            if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
                throw Failure{QStringLiteral("Excel文件已加密，不能读取！")};
            throw Failure{kDamaged + name + u' ' + zipFailureText(error)};
        }
    }
    // Runs during unwinding too, so a Failure thrown mid-part still closes the zip file.
    ~PartReader()
    {
        if (file_) zip_fclose(file_);
    }
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    bool exists() const { return file_ != nullptr; }

    // The next token; more data is decompressed whenever the XML reader runs out.
    QXmlStreamReader::TokenType next()
    {
        // A reader that has used up its data reports PrematureEndOfDocumentError; more data is
        // added and readNext is called again. Once atEnd_ is set, that same error is real and is
        // thrown below.
        for (;;) {
            const auto token = xml.readNext();
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !atEnd_) {
                feed();
                continue;
            }
            if (xml.hasError()) throw Failure{kDamaged + name_ + u' ' + xml.errorString()};
            // The part's checksum is tested only once it has been read to its
            // end: what follows the document is read, so that a part changed
            // on the disk or in a copy is refused rather than read.
            if (token == QXmlStreamReader::EndDocument)
                while (!atEnd_) feed(/*keep*/ false);
            return token;
        }
    }

    // Reads until the end of the element just started; returns the text of
    // every <t> inside it (inside <rPh> phonetic runs excluded).
    QString readTextRuns()
    {
        QString text;
        // depth starts at 1 for the element already started. phonetic and inT count nesting, so
        // <si><t>A</t><rPh><t>B</t></rPh></si> gives "A". Text outside any <t>, such as whitespace
        // between runs, is dropped.
        int depth = 1, phonetic = 0, inT = 0;
        while (depth > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (xml.name() == u"rPh") ++phonetic;
                if (xml.name() == u"t") ++inT;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                if (xml.name() == u"rPh") --phonetic;
                if (xml.name() == u"t") --inT;
                break;
            case QXmlStreamReader::Characters:
                if (inT > 0 && phonetic == 0) text += xml.text();
                break;
            // The document ended before the element closed: the text gathered so far is returned.
            case QXmlStreamReader::EndDocument:
                return text;
            default:
                break;
            }
        }
        return text;
    }

    // The text of a simple element (such as <v>); reads to its end.
    QString readSimpleText()
    {
        QString text;
        int depth = 1;
        while (depth > 0) {
            switch (next()) {
            case QXmlStreamReader::StartElement: ++depth; break;
            case QXmlStreamReader::EndElement: --depth; break;
            case QXmlStreamReader::Characters:
                // Only text directly inside the element counts; text of any child elements is
                // dropped.
                if (depth == 1) text += xml.text();
                break;
            case QXmlStreamReader::EndDocument: return text;
            default: break;
            }
        }
        return text;
    }

    // Consumes everything up to the end tag that matches the element just started. Used for rows
    // past the limit, cells with an unreadable reference, and children of <c> that are not read.
    void skipElement()
    {
        int depth = 1;
        while (depth > 0) {
            const auto token = next();
            if (token == QXmlStreamReader::StartElement) ++depth;
            else if (token == QXmlStreamReader::EndElement) --depth;
            else if (token == QXmlStreamReader::EndDocument) return;
        }
    }

    // Public so that callers can read name() and attributes() of the current token.
    QXmlStreamReader xml;

private:
    // Decompresses the next piece; the XML reader gets it when kept.
    void feed(bool keep = true)
    {
        // 64 KiB on the stack for each call; the XML reader keeps its own copy of what is kept.
        char buffer[64 * 1024];
        const zip_int64_t n = zip_fread(file_, buffer, sizeof buffer);
        // A negative count is a libzip error, such as a checksum found wrong at the end of the
        // part.
        if (n < 0) throw Failure{kDamaged + name_ + u' ' + zipFailureText(zip_file_get_error(file_))};
        if (n == 0) {
            atEnd_ = true;
            return;
        }
        total_ += n;
        // total_ counts every decompressed byte, including bytes read after the document ends and
        // not kept, so no part can exceed maxBytes_.
        if (total_ > maxBytes_) throw Failure{QStringLiteral("Excel文件过大，不能读取：") + name_};
        // The int cast cannot overflow: n is at most the 64 KiB buffer size.
        if (keep) xml.addData(QByteArray(buffer, int(n)));
    }

    QString name_;
    qint64 maxBytes_;
    zip_file_t* file_ = nullptr;
    qint64 total_ = 0;
    // Set once zip_fread returns 0; after that, next() stops feeding and treats a premature end as
    // an error.
    bool atEnd_ = false;
};

// "_xHHHH_" stands for the character HHHH (used for control characters).
QString decodeEscapes(const QString& text)
{
    // Most text has no escape, so it is returned without copying.
    if (!text.contains(QStringLiteral("_x"))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape takes seven characters: '_', 'x', four hex digits and '_'. "_x000D_" becomes
        // U+000D and i jumps past it. When the four characters are not hex, ok is false and the
        // '_' is copied as it is.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' && text.at(i + 6) == u'_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                // Four hex digits are at most 0xFFFF, so the code always fits in one QChar.
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// Part names: a target is relative to the folder of the part that names it,
// or absolute from the package root.
QString resolveTarget(const QString& sourcePart, const QString& target)
{
    QString path;
    if (target.startsWith(u'/')) {
        path = target.mid(1);
    } else {
        const qsizetype slash = sourcePart.lastIndexOf(u'/');
        // For the package relationships sourcePart is empty, so the target stands as given.
        path = (slash >= 0 ? sourcePart.left(slash + 1) : QString()) + target;
    }
    QStringList out;
    // "." is dropped, and ".." removes the piece before it; a ".." past the root is dropped. From
    // "xl/workbook.xml", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", and
    // "../docProps/app.xml" becomes "docProps/app.xml".
    for (const QString& piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".") continue;
        if (piece == u"..") {
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out += piece;
    }
    return out.join(u'/');
}

// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
QString relsPartOf(const QString& part)
{
    // For an empty part, slash is -1 and left(0) is empty, giving "_rels/.rels", the package
    // relationships.
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

struct Relationship {
    QString type;
    QString target;  // resolved part name
};

// Maps each relationship Id to its type and resolved target. A missing rels part gives an empty
// map, external targets are left out, and a repeated Id keeps the last entry.
QHash<QString, Relationship> readRelationships(zip_t* archive, const QString& sourcePart, const ReadLimits& limits)
{
    QHash<QString, Relationship> rels;
    PartReader part(archive, relsPartOf(sourcePart), limits.maxPartBytes);
    if (!part.exists()) return rels;
    for (auto token = part.next(); token != QXmlStreamReader::EndDocument; token = part.next()) {
        if (token != QXmlStreamReader::StartElement || part.xml.name() != u"Relationship") continue;
        const auto attributes = part.xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == u"External") continue;
        rels.insert(attributes.value(QLatin1String("Id")).toString(),
                    {attributes.value(QLatin1String("Type")).toString(),
                     resolveTarget(sourcePart, attributes.value(QLatin1String("Target")).toString())});
    }
    return rels;
}

struct WorkbookInfo {
    QString sheetPart;
    QString sharedStringsPart;
    QString stylesPart;
    // Named by a relationship: then the part must be there.
    bool sharedStringsNamed = false, stylesNamed = false;
    bool date1904 = false;
};

WorkbookInfo readWorkbook(zip_t* archive, const ReadLimits& limits)
{
    WorkbookInfo info;
    QString workbookPart;
    // The empty source part reads "_rels/.rels". If several officeDocument relationships exist,
    // the last one read wins.
    const auto packageRels = readRelationships(archive, QString(), limits);
    for (const auto& rel : packageRels)
        if (relTypeIs(rel.type, u"officeDocument")) workbookPart = rel.target;
    // Used when the package names no workbook, for example when it has no relationships part at
    // all.
    if (workbookPart.isEmpty()) workbookPart = QStringLiteral("xl/workbook.xml");

    PartReader part(archive, workbookPart, limits.maxPartBytes);
    if (!part.exists()) throw Failure{QStringLiteral("文件不是Excel工作簿，不能读取！")};
    const auto rels = readRelationships(archive, workbookPart, limits);
    // Set when a named sheet is a chart or dialog sheet. The loop goes on, so the first sheet that
    // is a worksheet is the one read.
    bool chartSheetOnly = false;
    for (auto token = part.next(); token != QXmlStreamReader::EndDocument; token = part.next()) {
        if (token != QXmlStreamReader::StartElement) continue;
        const auto attributes = part.xml.attributes();
        if (part.xml.name() == u"workbookPr") {
            const auto value = attributes.value(QLatin1String("date1904"));
            info.date1904 = value == u"1" || value == u"true";
        } else if (part.xml.name() == u"sheet" && info.sheetPart.isEmpty()) {
            // The relationship id attribute is r:id in either vocabulary.
            QString id;
            // The id is matched by its local name alone, whatever its prefix or namespace.
            for (const auto& a : attributes)
                if (a.name() == u"id") id = a.value().toString();
            const auto rel = rels.find(id);
            if (rel == rels.end()) {
                // A sheet whose part the package does not name: the workbook
                // is damaged, and the next sheet is another table.
                if (!rels.isEmpty())
                    throw Failure{kDamaged + QStringLiteral("缺少工作表") + attributes.value(QLatin1String("name")).toString()};
                // With no workbook relationships at all, sheets cannot be resolved; the default
                // sheet path below is used instead.
                continue;
            }
            if (relTypeIs(rel->type, u"worksheet")) info.sheetPart = rel->target;
            else chartSheetOnly = true;  // chart and dialog sheets are not worksheets
        }
    }
    // If a type appears more than once, the last relationship of that type wins.
    for (const auto& rel : rels) {
        if (relTypeIs(rel.type, u"sharedStrings")) info.sharedStringsPart = rel.target;
        if (relTypeIs(rel.type, u"styles")) info.stylesPart = rel.target;
    }
    if (info.sheetPart.isEmpty()) {
        // The guessed sheet1.xml is used only when the workbook has no relationships. A workbook
        // that names only chart sheets is refused.
        if (chartSheetOnly || !rels.isEmpty()) throw Failure{QStringLiteral("Excel文件中没有工作表！")};
        info.sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    }
    // Taken before the default names are filled in: a defaulted part may be missing without error,
    // but a named one may not.
    info.sharedStringsNamed = !info.sharedStringsPart.isEmpty();
    info.stylesNamed = !info.stylesPart.isEmpty();
    if (info.sharedStringsPart.isEmpty()) info.sharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
    if (info.stylesPart.isEmpty()) info.stylesPart = QStringLiteral("xl/styles.xml");
    return info;
}

// A part the workbook names by a relationship is missing: the package is damaged.
[[noreturn]] void missingPart(const QString& name) { throw Failure{kDamaged + QStringLiteral("缺少") + name}; }

std::vector<QString> readSharedStrings(zip_t* archive, const QString& name, bool named, const ReadLimits& limits)
{
    std::vector<QString> strings;
    PartReader part(archive, name, limits.maxPartBytes);
    if (!part.exists()) {
        if (named) missingPart(name);
        return strings;
    }
    // The n-th <si> is shared string n; cells use that number as their "s" value. Escapes are
    // decoded after the runs are joined, so an escape split across runs is still decoded.
    for (auto token = part.next(); token != QXmlStreamReader::EndDocument; token = part.next()) {
        if (token == QXmlStreamReader::StartElement && part.xml.name() == u"si")
            strings.push_back(decodeEscapes(part.readTextRuns()));
    }
    return strings;
}

// For each cell style (the cell's "s" index): does its number format show a date?
std::vector<bool> readDateStyles(zip_t* archive, const QString& name, bool named, const ReadLimits& limits)
{
    std::vector<bool> dateStyles;
    PartReader part(archive, name, limits.maxPartBytes);
    if (!part.exists()) {
        if (named) missingPart(name);
        return dateStyles;
    }
    // Only numFmt elements read before an xf count for it; isDateFormat gets an empty code for ids
    // that have no numFmt, such as built-in formats.
    QHash<int, QString> formats;
    // Keeps the xf elements of cellStyleXfs and others out, so index n is the style a cell names
    // with s="n".
    bool inCellXfs = false;
    for (auto token = part.next(); token != QXmlStreamReader::EndDocument; token = part.next()) {
        if (token == QXmlStreamReader::StartElement) {
            const auto attributes = part.xml.attributes();
            if (part.xml.name() == u"numFmt") {
                formats.insert(attributes.value(QLatin1String("numFmtId")).toInt(), attributes.value(QLatin1String("formatCode")).toString());
            } else if (part.xml.name() == u"cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && part.xml.name() == u"xf") {
                const int id = attributes.value(QLatin1String("numFmtId")).toInt();
                dateStyles.push_back(isDateFormat(id, formats.value(id)));
                // A cap on the table's size; a styles part with more entries than this is refused
                // as damaged.
                if (dateStyles.size() > 1000000) throw Failure{kDamaged + name};
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (part.xml.name() == u"cellXfs") inCellXfs = false;
        }
    }
    return dateStyles;
}

// "BC12" -> column 55, row 12. False for anything else.
bool parseReference(QStringView ref, int& row, int& column)
{
    qsizetype i = 0;
    int c = 0, r = 0;
    // Only ASCII letters count, in either case. Columns use base 26 without a zero digit: for
    // "BC", B gives 2, then 2*26+3 gives 55.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Checked at each step, so neither number can overflow. The limits are 16384 columns and
        // 1048576 rows.
        if (c > 16384) return false;
        ++i;
    }
    // Needs at least one letter followed by at least one digit; "$A$1", "A" and "12" all fail.
    if (i == 0 || i == ref.size()) return false;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128) return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > 1048576) return false;
    }
    if (r == 0) return false;
    row = r;
    column = c;
    return true;
}

Cell makeCell(const QString& type, const QString& value, bool hasValue, const QString& inlineText, bool dateStyle,
              bool date1904, const std::vector<QString>& shared)
{
    // Checked first because inline text sits in <is>, not in <v>, so the value test below does not
    // apply to it.
    if (type == u"inlineStr") return {CellKind::Text, decodeEscapes(inlineText)};
    if (!hasValue || value.trimmed().isEmpty()) return {};  // also a formula saved without its result
    if (type == u"s") {
        bool ok = false;
        // The index is checked against the table size; an index out of range refuses the file
        // rather than leaving the cell blank.
        const qlonglong index = value.trimmed().toLongLong(&ok);
        if (!ok || index < 0 || index >= qlonglong(shared.size()))
            throw Failure{kDamaged + QStringLiteral("共享字符串编号") + value};
        return {CellKind::Text, shared[size_t(index)]};
    }
    if (type == u"str") return {CellKind::Text, decodeEscapes(value)};
    if (type == u"b") return {CellKind::Boolean, value.trimmed() == u"1" || value.trimmed() == u"true"
                                                     ? QStringLiteral("True") : QStringLiteral("False")};
    // The error text is kept as written, for example "#N/A".
    if (type == u"e") return {CellKind::Error, value.trimmed()};
    if (type == u"d") {  // an ISO 8601 date, written by some producers
        QDateTime when = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (!when.isValid()) return {CellKind::Text, value};
        when.setTimeSpec(Qt::UTC);  // the date and time as written, with no clock changes between
        // Seconds rounded, as for date numbers: 23:59:59.5 is the next day.
        const int ms = when.time().msec();
        // 12:00:00.700 gains 300 ms and becomes 12:00:01; 12:00:00.400 loses 400 ms and becomes
        // 12:00:00.
        when = when.addMSecs(ms >= 500 ? 1000 - ms : -ms);
        // After rounding, an exact midnight is shown as a date only.
        const bool wholeDay = when.time() == QTime(0, 0);
        return {CellKind::Date, when.toString(wholeDay ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    }
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    // The message quotes at most 40 characters of the bad value.
    if (!ok) throw Failure{kDamaged + QStringLiteral("数值") + value.left(40)};
    // Only numbers can be dates. When dateText gives no text, the value is shown as a plain
    // number.
    if (dateStyle)
        if (auto text = dateText(number, date1904)) return {CellKind::Date, *text};
    return {CellKind::Number, numberText(number)};
}

Sheet readSheet(zip_t* archive, const WorkbookInfo& info, const std::vector<QString>& shared,
                const std::vector<bool>& dateStyles, const ReadLimits& limits)
{
    Sheet sheet;
    PartReader part(archive, info.sheetPart, limits.maxPartBytes);
    if (!part.exists()) throw Failure{kDamaged + QStringLiteral("缺少工作表") + info.sheetPart};
    // The position of the last cell, used for cells with no "r" attribute: such a cell takes the
    // next column in the current row.
    int row = 0, column = 0;
    std::vector<CellRange> merges;
    for (auto token = part.next(); token != QXmlStreamReader::EndDocument; token = part.next()) {
        if (token != QXmlStreamReader::StartElement) continue;
        const auto name = part.xml.name();
        if (name == u"row") {
            const auto r = part.xml.attributes().value(QLatin1String("r"));
            bool ok = false;
            const int number = r.toInt(&ok);
            // A row with no valid number follows the one before: r="3" and then a row with no r
            // gives row 4.
            row = ok && number > 0 && number <= 1048576 ? number : row + 1;
            column = 0;
            // The whole row is consumed, with its cells; later rows are still read, since their
            // numbers may be lower.
            if (row > limits.maxRow) part.skipElement();  // nothing of it is kept
        } else if (name == u"mergeCell") {
            // A merge shows its first cell only; some programs keep values in the others.
            const auto ref = part.xml.attributes().value(QLatin1String("ref"));
            const qsizetype colon = ref.indexOf(u':');
            int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
            // A merge whose reference is malformed, or that has no colon, is ignored.
            if (colon > 0 && parseReference(ref.left(colon), firstRow, firstColumn) &&
                parseReference(ref.mid(colon + 1), lastRow, lastColumn))
                merges.push_back({firstRow, firstColumn, lastRow, lastColumn});
        } else if (name == u"c") {
            const auto attributes = part.xml.attributes();
            int cellRow = row, cellColumn = column + 1;
            const auto ref = attributes.value(QLatin1String("r"));
            // A cell with an unreadable reference is skipped whole, and the running position stays
            // as it was.
            if (!ref.isEmpty() && !parseReference(ref, cellRow, cellColumn)) {
                part.skipElement();
                continue;
            }
            // A cell that comes before any row element gets row 1.
            if (cellRow == 0) cellRow = 1;
            row = cellRow;
            column = cellColumn;
            const QString type = attributes.value(QLatin1String("t")).toString();
            // A missing or non-numeric "s" gives 0, so style 0 applies; a negative value is
            // excluded in the next line.
            const int style = attributes.value(QLatin1String("s")).toInt();
            const bool dateStyle = style >= 0 && size_t(style) < dateStyles.size() && dateStyles[size_t(style)];
            QString value, inlineText;
            bool hasValue = false;
            int depth = 1;
            // Only direct <v> and <is> children are read, so a formula's cached result is used and
            // <f> is skipped. Each readX call consumes its own end tag, so depth sees only the end
            // of <c>.
            while (depth > 0) {
                const auto t = part.next();
                if (t == QXmlStreamReader::EndDocument) break;
                if (t == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (t == QXmlStreamReader::StartElement) {
                    if (depth == 1 && part.xml.name() == u"v") {
                        value = part.readSimpleText();
                        hasValue = true;
                    } else if (depth == 1 && part.xml.name() == u"is") {
                        inlineText = part.readTextRuns();
                    } else {
                        part.skipElement();
                    }
                }
            }
            // The limit is checked only after the children are read, so the reader stays in step
            // with the XML.
            if (cellRow > limits.maxRow || cellColumn > limits.maxColumn) continue;
            Cell cell = makeCell(type, value, hasValue, inlineText, dateStyle, info.date1904, shared);
            // Empty cells are not stored.
            if (cell.kind != CellKind::Empty) sheet.set(cellRow, cellColumn, std::move(cell));
        }
    }
    // A false result from emptyMergedAway refuses the whole sheet.
    if (!sheet.emptyMergedAway(merges)) throw Failure{kDamaged + QStringLiteral("合并单元格")};
    return sheet;
}

}  // namespace

ReadResult readPackage(zip_t* archive, const ReadLimits& limits)
{
    try {
        // The workbook comes first because it names the other parts. Strings and styles are read
        // in full before the sheet, whose cells index into them. Each part is closed before the
        // next one opens.
        const WorkbookInfo info = readWorkbook(archive, limits);
        const auto shared = readSharedStrings(archive, info.sharedStringsPart, info.sharedStringsNamed, limits);
        const auto dateStyles = readDateStyles(archive, info.stylesPart, info.stylesNamed, limits);
        return {readSheet(archive, info, shared, dateStyles, limits), QString()};
    } catch (const Failure& failure) {
        return {std::nullopt, failure.message};
    } catch (const std::bad_alloc&) {
        // Any allocation that fails while the tables or the sheet are built ends here, not in the
        // end of the program.
        return {std::nullopt, QStringLiteral("Excel文件过大，不能读取！")};
    }
}

}  // namespace kavo::xlsx::detail
