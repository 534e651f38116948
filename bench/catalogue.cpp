// Catalogue window: importing a 5000-row workbook and committing the rows.
// Goals: each under 2 s. Each is timed in turn with its reference, round
// after round, and printed as the median with its spread and its ratio to
// the reference: reading the same workbook with the reader alone, and
// inserting the same rows with plain statements in one transaction.
// Then the reader on 32767 rows saved as .xls by another spreadsheet program
// against the same rows as .xlsx, timed in turns: the .xls read at most as
// long as the .xlsx read (it has no XML to parse).
#include "catalogue/frm_zhulu.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "foundation/widgets/file_dialogs.h"
#include "platform/xlsx/workbook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>
#include <QFile>
#include <QTemporaryDir>
#include "interleaved.h"
#include "support/xlsx_package.h"

#include <zip.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kavo;
namespace bench = kavo::bench;

namespace {

constexpr int kRows = 5000;
const QString kBatch = QStringLiteral("BENCH-1");

// Answers Yes to the commit's question and prints any other box.
struct BenchNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        if (m.buttons != MsgButtons::YesNo) std::fprintf(stderr, "box: %s\n", qPrintable(m.text));
        return m.buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
};

struct Environment {
    QTemporaryDir dir;
    QString workbook;

    Environment()
    {
        setProgramFolder(dir.path());
        setNotifier(std::make_unique<BenchNotifier>());
        workbook = dir.filePath(QStringLiteral("catalogue.xlsx"));
        writeWorkbook();
        setFileChooser([this](const FileDialogRequest&) { return QStringList{workbook}; });
        CheckConnection();
        Conn().Execute(QStringLiteral("UPDATE T_FMField SET FState='否'"));
        const char* names[] = {"文件名称", "页数", "题名", "责任者", "日期"};
        for (int f = 1; f <= 5; ++f)
            Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName=?,FState='是',FTJ3='否' WHERE FMField=?"),
                           {QString::fromUtf8(names[f - 1]), QStringLiteral("Field%1").arg(f)});
        AddBatchInfo(kBatch);
    }

    // A workbook as a spreadsheet program writes it: shared strings, one
    // number column, titles in row 1.
    void writeWorkbook()
    {
        QByteArray strings, sheet;
        int count = 0;
        auto shared = [&](const QString& text) {
            strings += "<si><t>" + text.toUtf8() + "</t></si>";
            return count++;
        };
        sheet += "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + QByteArray::number(shared(QStringLiteral("名称"))) + "</v></c></row>";
        for (int r = 2; r <= kRows + 1; ++r) {
            const QByteArray n = QByteArray::number(r);
            sheet += "<row r=\"" + n + "\">";
            sheet += "<c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(shared(QStringLiteral("WS-2024-%1").arg(r - 1, 5, 10, QChar(u'0')))) + "</v></c>";
            sheet += "<c r=\"B" + n + "\"><v>" + QByteArray::number(1 + r % 7) + "</v></c>";
            sheet += "<c r=\"C" + n + "\" t=\"s\"><v>" + QByteArray::number(shared(QStringLiteral("关于第%1号文件的请示报告").arg(r))) + "</v></c>";
            sheet += "<c r=\"D" + n + "\" t=\"s\"><v>" + QByteArray::number(shared(QStringLiteral("办公室"))) + "</v></c>";
            sheet += "<c r=\"E" + n + "\"><v>" + QByteArray::number(20240101 + r % 28) + "</v></c>";
            sheet += "</row>";
        }
        test::writeXlsxPackage(workbook, sheet, strings);
    }
};

Environment& env()
{
    static Environment e;
    return e;
}

std::unique_ptr<frmZhuLu> openWindow()
{
    auto w = std::make_unique<frmZhuLu>();
    w->mBatchID = kBatch;
    w->LoadForm();
    return w;
}

// The import into a fresh window (opened and closed untimed).
double importOnce()
{
    auto w = openWindow();
    const double seconds = bench::timed([&] { w->btnExcelInput_Click(); });
    if (w->rowCount() != kRows) std::fprintf(stderr, "rows missing\n");
    return seconds;
}

// Reference: the reader alone on the same workbook.
void readWorkbookOnly()
{
    if (!xlsx::readFirstSheet(env().workbook).sheet) std::fprintf(stderr, "workbook not read\n");
}

// The commit of the imported rows (the import untimed).
double commitOnce()
{
    auto w = openWindow();
    w->list()->clear();  // the rows stored by the last round
    w->btnExcelInput_Click();
    const double seconds = bench::timed([&] { w->btnCommit_Click(); });
    if (w->result() != QDialog::Accepted) std::fprintf(stderr, "commit failed\n");
    return seconds;
}

// Reference: the same delete and 5000 inserts as plain statements in one transaction.
void plainInserts()
{
    static const auto sheet = xlsx::readFirstSheet(env().workbook).sheet;
    Transaction t;
    Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto WHERE BatchID=?"), {kBatch});
    for (int r = 2; r <= kRows + 1; ++r) {
        QVariantList params{kBatch, r - 1};
        for (int f = 1; f <= 11; ++f) params += f <= 5 ? sheet->text(r, f) : QString();
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2,Field3,Field4,Field5,Field6,"
                                      "Field7,Field8,Field9,Field10,Field11) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                       params);
    }
    t.Commit();
}

// Figure and reference in turn (the reference first in odd rounds).
bench::Comparison inTurn(int rounds, const std::function<double()>& figure, const std::function<void()>& reference)
{
    bench::Comparison c;
    for (int r = 0; r < rounds; ++r) {
        double f = 0, ref = 0;
        if (r % 2) ref = bench::timed(reference);
        f = figure();
        if (r % 2 == 0) ref = bench::timed(reference);
        c.figure.values.push_back(f);
        c.reference.values.push_back(ref);
        c.ratio.values.push_back(ref > 0 ? f / ref : 0);
    }
    return c;
}

// Rows of texts as an .xlsx package with shared strings; a text that is a
// whole number is written as a number.
bool writeRowsXlsx(const QString& path, const xlsx::Sheet& rows, int columns)
{
    QList<QStringList> texts;
    for (int r = 1; r <= rows.lastRow(); ++r) {
        QStringList row;
        for (int c = 1; c <= columns; ++c) row << rows.text(r, c);
        texts << row;
    }
    return test::writeTextRowsXlsx(path, texts);
}

// The 32767-row .xls kept among the test fixtures, unpacked into dir.
QString unpackRowsXls(const QTemporaryDir& dir)
{
    int error = 0;
    zip_t* archive = zip_open(KAVO_FIXTURES_DIR "/xlsx/rows32767.zip", ZIP_RDONLY, &error);
    if (!archive) return {};
    zip_stat_t stat;
    zip_file_t* file = zip_stat(archive, "rows.xls", 0, &stat) == 0 ? zip_fopen(archive, "rows.xls", 0) : nullptr;
    QByteArray bytes(qsizetype(file ? stat.size : 0), 0);
    const bool ok = file && zip_fread(file, bytes.data(), stat.size) == zip_int64_t(stat.size);
    if (file) zip_fclose(file);
    zip_discard(archive);
    const QString path = dir.filePath(QStringLiteral("rows.xls"));
    QFile out(path);
    return ok && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
}

// The two reads in turn (bench::interleave); the median ratio .xls / .xlsx,
// or -1 when the workbooks cannot be prepared or a read fails.
double compareXlsWithXlsx()
{
    QTemporaryDir dir;
    const QString xls = unpackRowsXls(dir);
    xlsx::ReadLimits limits;
    limits.maxRow = 32767;
    const auto rows = xls.isEmpty() ? std::nullopt : xlsx::readFirstSheet(xls, limits).sheet;
    const QString xlsxPath = dir.filePath(QStringLiteral("rows.xlsx"));
    if (!rows || rows->lastRow() != 32767 || !writeRowsXlsx(xlsxPath, *rows, 3)) {
        std::printf("32767-row workbooks could not be prepared\n");
        return -1;
    }
    bool complete = true;
    auto read = [&](const QString& path) {
        return [&, path] {
            const auto sheet = xlsx::readFirstSheet(path, limits).sheet;
            complete = complete && sheet && sheet->cellCount() == rows->cellCount();
        };
    };
    const bench::Comparison c = bench::interleave(9, read(xls), read(xlsxPath));
    if (!complete) {
        std::printf("32767-row read failed\n");
        return -1;
    }
    bench::printRatio("32767 rows x 3 columns: .xls / .xlsx", c);
    return c.ratio.median();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    env();
    std::printf("%d catalogue rows, %d rounds\n", kRows, rounds);
    const bench::Comparison import = inTurn(rounds, importOnce, readWorkbookOnly);
    bench::printRatio("import into the window / reader alone", import);
    const bench::Comparison commit = inTurn(rounds, commitOnce, plainInserts);
    bench::printRatio("commit / plain inserts", commit);
    bench::printSeries("import into the window", import.figure);
    bench::printSeries("commit", commit.figure);
    const double xlsRatio = compareXlsWithXlsx();
    kavo::bench::printLoad();
    bench::printGoal("catalogue-import-5000-rows-s", import.figure.median(), "<=", 2.0);
    bench::printGoal("catalogue-commit-5000-rows-s", commit.figure.median(), "<=", 2.0);
    bench::printGoal("xls_read_32767_rows_vs_xlsx", xlsRatio, "<=", 1.0);
    return xlsRatio < 0 ? 1 : 0;
}
