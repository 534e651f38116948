// Catalogue window: importing a 5000-row workbook and committing the rows.
// Goals: each under 2 s. References printed beside them: reading the same
// workbook with the reader alone, and inserting the same rows with plain
// statements in one transaction.
#include "catalogue/frm_zhulu.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "foundation/widgets/file_dialogs.h"
#include "platform/xlsx/workbook.h"

#include <QApplication>
#include <QTreeWidget>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <zip.h>

using namespace kavo;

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
        const std::pair<const char*, QByteArray> parts[] = {
            {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
            {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
            {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheet + "</sheetData></worksheet>"},
            {"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + strings + "</sst>"},
        };
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(workbook).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        for (const auto& [name, content] : parts)
            zip_file_add(archive, name, zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0), 0);
        zip_close(archive);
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

void BM_ImportIntoWindow(benchmark::State& state)
{
    env();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = openWindow();
        state.ResumeTiming();
        w->btnExcelInput_Click();
        state.PauseTiming();
        const bool complete = w->rowCount() == kRows;
        w.reset();
        if (!complete) {
            state.SkipWithError("rows missing");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportIntoWindow)->Unit(benchmark::kMillisecond)->MinTime(2);

// Reference: the reader alone on the same workbook.
void BM_ReadWorkbookOnly(benchmark::State& state)
{
    env();
    for (auto _ : state) benchmark::DoNotOptimize(xlsx::readFirstSheet(env().workbook));
}
BENCHMARK(BM_ReadWorkbookOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Commit(benchmark::State& state)
{
    env();
    for (auto _ : state) {
        state.PauseTiming();
        auto w = openWindow();
        w->list()->clear();  // the rows stored by the last round
        w->btnExcelInput_Click();
        state.ResumeTiming();
        w->btnCommit_Click();
        state.PauseTiming();
        const bool committed = w->result() == QDialog::Accepted;
        w.reset();
        if (!committed) {
            state.SkipWithError("commit failed");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond)->MinTime(2);

// Reference: the same delete and 5000 inserts as plain statements in one transaction.
void BM_PlainInserts(benchmark::State& state)
{
    env();
    const auto sheet = xlsx::readFirstSheet(env().workbook).sheet;
    for (auto _ : state) {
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
}
BENCHMARK(BM_PlainInserts)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
