// The database on a temporary program folder: schema and field definitions,
// record sets, statements and transactions, and the batch statements.
#include "database_fixture.h"

#include "foundation/core/app_context.h"

#include <QFile>
#include <QRegularExpression>

namespace kavo::test {
namespace {

// The fixture closes the connection and the folder starts without a database file, so it is
// CheckConnection that creates the file; the checks before and after it pin that order.
TEST_F(DatabaseTest, FirstUseCreatesTheTablesAndTheElevenFields)
{
    EXPECT_FALSE(QFile::exists(databasePath()));
    ASSERT_TRUE(CheckConnection());
    EXPECT_TRUE(QFile::exists(databasePath()));
    // Each of the five tables must appear exactly once in sqlite_master; the streamed name shows
    // which table failed.
    for (const char* table : {"T_BatchInfo", "T_JNML_Auto", "T_FMField", "T_FMInfo", "T_BatchLog"})
        EXPECT_EQ(query(QStringLiteral("SELECT name FROM sqlite_master WHERE name=?"), {QString::fromLatin1(table)})
                      .RecordCount(),
                  1)
            << table;

    // Read without an order, as the field settings read them: key order.
    const RecordSet fields = query(QStringLiteral("SELECT * From T_FMField "));
    ASSERT_EQ(fields.RecordCount(), 11);
    // The rows arrive as Field1 to Field11, so fields[i] is Field(i+1): fields[2] is Field3, named
    // "3候选字段".
    for (int i = 0; i < 11; ++i) EXPECT_EQ(fields[i].text("FMField"), QStringLiteral("Field%1").arg(i + 1));
    // Only the first two definitions are switched on with "是" and the other nine carry "否", which
    // is why the count below is 2; Field2 is the number field named 页数 that GetField_PageCount
    // reports.
    EXPECT_EQ(fields[0].text("FState"), QStringLiteral("是"));
    EXPECT_EQ(fields[1].text("FName"), QStringLiteral("页数"));
    EXPECT_EQ(fields[1].text("FTYPE"), QStringLiteral("数字"));
    EXPECT_EQ(fields[1].text("FState"), QStringLiteral("是"));
    for (int i = 2; i < 11; ++i) {
        EXPECT_EQ(fields[i].text("FName"), QStringLiteral("%1候选字段").arg(i + 1));
        EXPECT_EQ(fields[i].text("FState"), QStringLiteral("否"));
    }
    EXPECT_EQ(query(QStringLiteral("SELECT * From T_FMField where FState ='是'")).RecordCount(), 2);
    EXPECT_EQ(GetField_PageCount(), QStringLiteral("Field2"));
}

TEST_F(DatabaseTest, ReopeningNeverOverwritesAnEditedField)
{
    ASSERT_TRUE(CheckConnection());
    // Three edits are made before reopening: Field2 is renamed, Field7 becomes an enabled field
    // named 页数, and Field5 is deleted.
    ASSERT_EQ(Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName=? WHERE FMField=?"),
                             {QStringLiteral("页码"), QStringLiteral("Field2")}),
              1);
    ASSERT_EQ(Conn().Execute(QStringLiteral("UPDATE T_FMField SET FName=?, FState=? WHERE FMField=?"),
                             {QStringLiteral("页数"), QStringLiteral("是"), QStringLiteral("Field7")}),
              1);
    ASSERT_EQ(Conn().Execute(QStringLiteral("DELETE FROM T_FMField WHERE FMField=?"), {QStringLiteral("Field5")}), 1);
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("B1")));
    CloseConnection();

    ASSERT_TRUE(CheckConnection());
    const RecordSet fields = query(QStringLiteral("SELECT FMField, FName FROM T_FMField ORDER BY ID"));
    // Reopening puts a deleted definition back but leaves the edited ones alone, and
    // GetField_PageCount now reports Field7, the row that carries 页数.
    ASSERT_EQ(fields.RecordCount(), 11);  // the lost definition is back
    EXPECT_EQ(fields[1].text("FName"), QStringLiteral("页码"));
    EXPECT_EQ(fields[4].text("FName"), QStringLiteral("5候选字段"));
    EXPECT_EQ(GetField_PageCount(), QStringLiteral("Field7"));
    // The batch written before the close keeps its state across the reopen.
    EXPECT_EQ(batchValue(QStringLiteral("B1"), QStringLiteral("BatchState")).toString(), kStateCreated);
}

TEST_F(DatabaseTest, RecordSetKeepsNullAndTextAsStored)
{
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("B1")));
    ASSERT_TRUE(CheckConnection());
    // Field1 gets the text "007", Field3 the integer 7, Field4 a null QVariant, and XH the text
    // "1"; Field2 is never set.
    ASSERT_EQ(Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field3,Field4) VALUES(?,?,?,?,?)"),
                             {QStringLiteral("B1"), QStringLiteral("1"), QStringLiteral("007"), 7, QVariant()}),
              1);

    RecordSet rs;
    // The filter passes "b1" for batch "B1", and the match still finds it because BatchID ignores
    // letter case.
    ASSERT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT * FROM T_JNML_Auto WHERE BatchID=?"), {QStringLiteral("b1")}));
    ASSERT_EQ(rs.RecordCount(), 1);
    const Row& row = rs[0];
    // "007" keeps its leading zeros as a QString, while XH, sent as text, reads back as LongLong.
    EXPECT_EQ(row["Field1"].typeId(), QMetaType::QString);
    EXPECT_EQ(row["field1"].toString(), QStringLiteral("007"));  // column names ignore case
    EXPECT_EQ(row["Field3"].toString(), QStringLiteral("7"));
    EXPECT_TRUE(row["Field4"].isNull());
    EXPECT_TRUE(row["Field2"].isNull());
    EXPECT_EQ(row.text("Field2"), QString());
    EXPECT_EQ(row["XH"].typeId(), QMetaType::LongLong);
    // A column the row lacks throws DbError, whereas an existing column that holds NULL only reads
    // as null.
    EXPECT_THROW(row["NoSuchColumn"], DbError);

    // JS is never set by AddBatchInfo, so a new batch has NULL there.
    const QVariant js = batchValue(QStringLiteral("B1"), QStringLiteral("JS"));
    EXPECT_TRUE(js.isNull());

    // A failed open empties the record set and reports with a log line and a box.
    boxes->answers = {MsgAnswer::Ok};
    // The unknown column makes OpenRecordset return false and clears the rows left over from the
    // earlier call; one Ok answer was queued first to match the single box expected.
    EXPECT_FALSE(OpenRecordset(rs, QStringLiteral("SELECT nope FROM T_BatchInfo")));
    EXPECT_TRUE(rs.isEmpty());
    EXPECT_TRUE(log().contains(DatabaseSource() + QStringLiteral(":Error on opening database:no such column: nope")));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].title, DatabaseSource());
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
}

TEST_F(DatabaseTest, SchemaSemantics)
{
    // BatchID ignores letter case: "a1" and "A1" are one batch.
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("a1")));
    // The second spelling is refused with an AddBatchInfo log line, and both spellings then reach
    // the one row: the count 10 set through "A1" is read back through "a1".
    EXPECT_FALSE(AddBatchInfo(QStringLiteral("A1")));
    EXPECT_TRUE(log().contains(QStringLiteral("AddBatchInfo :")));
    ASSERT_TRUE(UpdateBatchInfoEx(QStringLiteral("A1"), 2, 10, kStateCatalogued));
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("a1")), 10);

    // XH sorts as a number although it is sent as text.
    ASSERT_TRUE(CheckConnection());
    // The values are inserted as text in the order 10, 2, 1. Numeric sorting gives 1, 2, 10, while
    // text sorting would give 1, 10, 2.
    for (const char* xh : {"10", "2", "1"})
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(batchid,XH,Field1) VALUES(?,?,?)"),
                       {QStringLiteral("A1"), QString::fromLatin1(xh), QString::fromLatin1(xh)});
    QStringList order;
    for (const Row& r : query(QStringLiteral("SELECT Field1 FROM T_JNML_Auto WHERE BatchID=? ORDER BY xh"),
                              {QStringLiteral("a1")}))
        order << r.text("Field1");
    EXPECT_EQ(order, QStringList({"1", "2", "10"}));
    EXPECT_TRUE(IsExistJLML(QStringLiteral("a1")));

    // T_FMInfo.Field6 is a number, found both by number and by quoted text.
    Conn().Execute(QStringLiteral("INSERT INTO T_FMInfo(BatchID,Field1,Field6) VALUES(?,?,?)"),
                   {QStringLiteral("A1"), QStringLiteral("x-00000003"), QStringLiteral("3")});
    // Field6 was given the text "3", yet the range 2..10 bound as integers finds it, and the
    // update below matches it with the text "3" as well.
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_FMInfo WHERE Field6>=? AND Field6<=?"), {2, 10}).RecordCount(), 1);
    EXPECT_EQ(Conn().Execute(QStringLiteral("UPDATE T_FMInfo SET Field5='m' WHERE BatchID=? AND Field6=?"),
                             {QStringLiteral("a1"), QStringLiteral("3")}),
              1);
}

TEST_F(DatabaseTest, CreateDateSortsInInsertionOrderAcrossADay)
{
    // The five times span one day from midnight to 23:59:59, and clockTime decides what
    // AddBatchInfo stamps.
    const QTime times[] = {QTime(0, 0, 0), QTime(0, 0, 1), QTime(9, 5, 0), QTime(10, 0, 0), QTime(23, 59, 59)};
    for (int i = 0; i < 5; ++i) {
        clockTime = QDateTime(QDate(2026, 12, 10), times[i]);
        ASSERT_TRUE(AddBatchInfo(QStringLiteral("B%1").arg(i)));
    }
    clockTime = QDateTime(QDate(2026, 12, 11), QTime(8, 0, 0));
    ASSERT_TRUE(AddBatchInfo(QStringLiteral("Next")));
    QStringList order;
    for (const Row& r : query(QStringLiteral("SELECT BatchID FROM T_BatchInfo ORDER BY CreateDate")))
        order << r.text("BatchID");
    EXPECT_EQ(order, QStringList({"B0", "B1", "B2", "B3", "B4", "Next"}));
    // The fixed-width "yyyy-MM-dd HH:mm:ss" form makes text order equal to time order, so 09:05
    // sorts before 10:00. The day filter below starts at 00:00:01, so it counts B1 to B4 (four
    // rows) and misses B0 at midnight and Next.
    EXPECT_EQ(batchValue(QStringLiteral("B2"), QStringLiteral("CreateDate")).toString(),
              QStringLiteral("2026-12-10 09:05:00"));
    // The creation-day filter of the batch list.
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_BatchInfo WHERE CreateDate>=? AND CreateDate<=?"),
                    {QStringLiteral("2026-12-10 00:00:01"), QStringLiteral("2026-12-10 23:59:59")})
                  .RecordCount(),
              4);
    // A row inserted by another statement gets the local time as well.
    Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID) VALUES(?)"), {QStringLiteral("Plain")});
    // A plain INSERT still gets a CreateDate. Only its shape is checked here, not its value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(batchValue(QStringLiteral("Plain"), QStringLiteral("CreateDate")).toString())
                    .hasMatch());
}

TEST_F(DatabaseTest, ExecuteCountsRowsAndTransactionsRollBack)
{
    ASSERT_TRUE(CheckConnection());
    const QString rename = QStringLiteral("UPDATE T_FMField SET FName=? WHERE FMField=?");
    // Execute returns the count of changed rows: 1 for Field3, 0 for the absent Field99, 11 when
    // the update has no filter, and 0 for a SELECT, which changes nothing.
    EXPECT_EQ(Conn().Execute(rename, {QStringLiteral("a"), QStringLiteral("Field3")}), 1);
    EXPECT_EQ(Conn().Execute(rename, {QStringLiteral("a"), QStringLiteral("Field99")}), 0);
    EXPECT_EQ(Conn().Execute(QStringLiteral("UPDATE T_FMField SET FTJ3=?"), {QStringLiteral("否")}), 11);
    EXPECT_EQ(Conn().Execute(QStringLiteral("SELECT * FROM T_FMField")), 0);

    auto name3 = [&] {
        return query(QStringLiteral("SELECT FName FROM T_FMField WHERE FMField='Field3'"))[0].text("FName");
    };
    {
        // t leaves scope without Commit, so the rename to "b" is undone and no transaction stays
        // open.
        Transaction t;
        Conn().Execute(rename, {QStringLiteral("b"), QStringLiteral("Field3")});
    }  // not committed
    EXPECT_EQ(name3(), QStringLiteral("a"));
    EXPECT_FALSE(Conn().inTransaction());

    // A failing statement inside a transaction: the caller's handler rolls everything back.
    try {
        // The missing table throws before Commit, so leaving the try block destroys t and undoes
        // the "c" rename; ADD_FAILURE is reached only if nothing throws.
        Transaction t;
        Conn().Execute(rename, {QStringLiteral("c"), QStringLiteral("Field3")});
        Conn().Execute(QStringLiteral("UPDATE T_Missing SET x=1"));
        t.Commit();
        ADD_FAILURE() << "the statement should have failed";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("no such table")));
    }
    EXPECT_EQ(name3(), QStringLiteral("a"));

    // The explicit BeginTrans and CommitTrans pair does commit, so the name becomes "d".
    Conn().BeginTrans();
    Conn().Execute(rename, {QStringLiteral("d"), QStringLiteral("Field3")});
    Conn().CommitTrans();
    EXPECT_EQ(name3(), QStringLiteral("d"));

    // Values never become statement text; one statement per call.
    const QString nasty = QStringLiteral("x'); DROP TABLE T_BatchInfo; --");
    // The quotes and semicolons in nasty are bound as a value, so exactly one row changes and the
    // text reads back unchanged. A two-statement string and a call with two placeholders but one
    // value both throw, and T_BatchInfo still exists afterwards.
    EXPECT_EQ(Conn().Execute(rename, {nasty, QStringLiteral("Field3")}), 1);
    EXPECT_EQ(name3(), nasty);
    EXPECT_THROW(Conn().Execute(QStringLiteral("DELETE FROM T_BatchLog; DROP TABLE T_BatchInfo")), DbError);
    EXPECT_THROW(Conn().Execute(rename, {QStringLiteral("only one value")}), DbError);
    EXPECT_EQ(query(QStringLiteral("SELECT name FROM sqlite_master WHERE name='T_BatchInfo'")).RecordCount(), 1);
}

TEST_F(DatabaseTest, BatchStatements)
{
    // The apostrophe in the id means every batch statement below has to bind it rather than splice
    // it into the text.
    const QString id = QStringLiteral("O'Brien-1");
    ASSERT_TRUE(AddBatchInfo(id));
    EXPECT_EQ(batchValue(id, QStringLiteral("BatchState")).toString(), kStateCreated);
    EXPECT_EQ(batchValue(id, QStringLiteral("CreateDate")).toString(), QStringLiteral("2026-12-10 19:23:53"));
    EXPECT_TRUE(batchValue(id, QStringLiteral("PaperNum")).isNull());
    EXPECT_FALSE(IsExistJLML(id));

    // Not yet catalogued: PaperNum is NULL, which reads as 0 with a log line.
    EXPECT_EQ(GetBatchPageCount(id), 0);
    // A NULL PaperNum reads as 0 and leaves a GetBatchPageCount log line.
    EXPECT_TRUE(log().contains(QStringLiteral("GetBatchPageCount :")));

    // The second and third arguments land in JS (3) and in the page count (120).
    ASSERT_TRUE(UpdateBatchInfoEx(id, 3, 120, kStateCatalogued));
    EXPECT_EQ(batchValue(id, QStringLiteral("JS")).toInt(), 3);
    EXPECT_EQ(GetBatchPageCount(id), 120);
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(UpdateBatchInfoEx(id, 40000, 1, kStateCatalogued));  // beyond 16 bits
    // The refused update shows exactly one error box and writes nothing, so the page count stays
    // 120.
    EXPECT_EQ(boxesWith(QStringLiteral("更新档案信息时出错 Err:")), 1);
    EXPECT_EQ(GetBatchPageCount(id), 120);

    // The remark holds both kinds of quote, a semicolon and Chinese text, and it must round-trip
    // exactly.
    const QString remark = QStringLiteral("it's \"done\"; 成果输出失败！");
    ASSERT_TRUE(AddBatchRemark(id, remark));
    EXPECT_EQ(batchValue(id, QStringLiteral("Remark")).toString(), remark);

    ASSERT_TRUE(UpdateBatchInfo(id, kStateScanned));
    // kStateScanned does not count as finished, but kStateExported does.
    EXPECT_FALSE(IsFinishBatch(id));
    ASSERT_TRUE(UpdateBatchInfo(id, kStateExported, DbReport::LogLine));
    EXPECT_TRUE(IsFinishBatch(id));
    ASSERT_TRUE(UpdateBatchInfo(id, kStateCreated));  // any state replaces any other
    EXPECT_EQ(batchValue(id, QStringLiteral("BatchState")).toString(), kStateCreated);

    // A batch without a row: the updates run and change nothing.
    const QString none = QStringLiteral("none");
    // For a batch without a row, the updates succeed and change nothing, so the table still holds
    // one row.
    EXPECT_TRUE(UpdateBatchInfo(none, kStateScanned));
    EXPECT_TRUE(AddBatchRemark(none, QStringLiteral("r")));
    EXPECT_EQ(query(QStringLiteral("SELECT * FROM T_BatchInfo")).RecordCount(), 1);
    const QString logBefore = log();
    EXPECT_EQ(GetBatchPageCount(none), 0);
    // A missing row gives 0 without a log line, unlike the NULL PaperNum above, which was logged.
    EXPECT_EQ(log(), logBefore);  // no row is no error
    const int boxesBefore = int(boxes->shown.size());
    boxes->answers = {MsgAnswer::Ok};
    // IsFinishBatch, by contrast, treats a missing row as a failure: it returns false, writes a
    // log line and shows one box titled DatabaseSource().
    EXPECT_FALSE(IsFinishBatch(none));
    EXPECT_TRUE(log().contains(QStringLiteral("IsFinishBatch :")));
    ASSERT_EQ(boxes->shown.size(), boxesBefore + 1);
    EXPECT_EQ(boxes->shown.last().title, DatabaseSource());
}

}  // namespace
}  // namespace kavo::test
