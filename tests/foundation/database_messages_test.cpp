// What the operator reads when the database file is not a database: the
// cause, in Chinese, with the engine's own words in brackets for the log
// reader; the same through every way the program reads the database.
#include "database_fixture.h"

namespace kavo::test {
namespace {

TEST_F(DatabaseTest, AFileThatIsNotADatabaseIsNamedSoInChinese)
{
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i) garbage.append(char('A' + i % 26));
    ASSERT_TRUE(writeText(databasePath(), QString::fromLatin1(garbage)));
    const QString expected = QStringLiteral("Error on opening database:文件不是数据库（file is not a database）");

    // The batch list's rows and a single value read the same way.
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    EXPECT_FALSE(OpenTextRows(QStringLiteral("SELECT BatchID FROM T_BatchInfo"), {}, [](const TextRow&) {}));
    EXPECT_EQ(GetBatchPageCount(QStringLiteral("B1")), 0);
    ASSERT_EQ(boxes->shown.size(), 2);
    for (const Message& m : boxes->shown) EXPECT_EQ(m.text, expected);
    EXPECT_TRUE(log().contains(QStringLiteral("OpenConnection Err:文件不是数据库（file is not a database）")));
}

}  // namespace
}  // namespace kavo::test
