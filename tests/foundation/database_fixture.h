#pragma once
// A temporary program folder whose database connection is closed before and
// after each test, so that every test opens its own Kavo.dll.
#include "foundation/core/log.h"
#include "foundation/database/database.h"
#include "support/temp_program_folder.h"

namespace kavo::test {

class DatabaseTest : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        CloseConnection();
        setBusyTimeout(10000);
    }
    void TearDown() override
    {
        CloseConnection();
        setBusyTimeout(10000);
        TempProgramFolder::TearDown();
    }

    // A query on the shared connection; fails the test when it cannot run.
    RecordSet query(const QString& sql, const QVariantList& params = {})
    {
        EXPECT_TRUE(CheckConnection());
        try {
            return Conn().Query(sql, params);
        } catch (const DbError& e) {
            ADD_FAILURE() << e.what();
            return {};
        }
    }
    QVariant batchValue(const QString& batchId, const QString& column)
    {
        const RecordSet rs = query(QStringLiteral("SELECT * FROM T_BatchInfo WHERE BatchID=?"), {batchId});
        return rs.isEmpty() ? QVariant(QStringLiteral("<no row>")) : rs[0][column];
    }
    QString log() const { return readText(dailyLogPath()); }
    int boxesWith(const QString& part) const
    {
        int n = 0;
        for (const Message& m : boxes->shown) n += m.text.contains(part) ? 1 : 0;
        return n;
    }
};

}  // namespace kavo::test
