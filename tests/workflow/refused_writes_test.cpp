// A write that the database refuses (its locks were lost: another routine of
// this process opened and closed the database file) is told in one box: the
// action the operator chose, then the cause. Nothing else comes up.
#include "scan_main_fixture.h"
#include "support/real_boxes.h"
#include "support/typing.h"
#include "workflow/frm_new_batch.h"
#include "workflow/frm_remark_msg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

class RefusedWrites : public ScanMainTest {
protected:
    // Opens and closes the database file as a careless routine would: the
    // process's locks on it are gone, and the next write is refused.
    void loseTheLocks()
    {
        ASSERT_TRUE(CheckConnection());
        QFile f(databasePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        f.read(16);
        f.close();
        ASSERT_FALSE(Conn().locksHeld());
    }
    QString lockText() const
    {
        return QStringLiteral("数据库文件【%1】的锁已丢失（该文件被另外打开后又关闭），为免丢失或损坏数据，"
                              "这次修改没有写入数据库，请重新操作！")
            .arg(databasePath());
    }
    void click(FrmScanMain& w, const char* key)
    {
        QWidget* b = w.tlMain->widgetForAction(w.button(QString::fromLatin1(key)));
        ASSERT_TRUE(b && b->isEnabled()) << key;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

TEST_F(RefusedWrites, EachActionTellsItInOneBox)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    makeDocument(QStringLiteral("E1"), 1, 1);
    const struct {
        const char* name;
        QStringList presses;  // the boxes before the refusal: "Yes" to a question
        std::function<void()> act;
        QString head;
    } cases[] = {
        {"新增档案", {},
         [this] {
             frmNewBatch dialog;
             dialog.show();
             QTest::keyClicks(dialog.txtDNNO, QStringLiteral("B-2"));
             loseTheLocks();
             QTest::mouseClick(dialog.cmdOK, Qt::LeftButton);
             EXPECT_FALSE(dialog.IsSuccess);
         },
         QStringLiteral("创建档案失败：【B-2】失败！")},
        {"备注", {},
         [this] {
             auto w = open(1);
             w->show();
             onModal = [this](QDialog& d) {
                 auto* remark = qobject_cast<frmRemarkMsg*>(&d);
                 ASSERT_NE(remark, nullptr);
                 typeText(remark->txtInput, QStringLiteral("缺第3页"));
                 loseTheLocks();
                 QTest::mouseClick(remark->cmdOK, Qt::LeftButton);
             };
             click(*w, "Remark");
             onModal = nullptr;
         },
         QStringLiteral("保存备注失败，请重试！")},
        {"扫描完成", {QStringLiteral("Yes")},
         [this] {
             auto w = open(1);
             w->show();
             loseTheLocks();
             click(*w, "CommitBatch");
             EXPECT_TRUE(w->isVisible());
         },
         QStringLiteral("提交本地档案包【B-1】至服务器时失败！")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealBoxes real;
        for (const QString& p : c.presses) real.press(p == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::Ok);
        real.press(QMessageBox::Ok);
        c.act();
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), c.presses.size() + 1);
        EXPECT_EQ(real.shown.last().text, c.head + QStringLiteral("\n原因：") + lockText());
        // Nothing was written; the next write opens the database again and goes through.
        EXPECT_TRUE(batchValue(batch, QStringLiteral("Remark")).isNull());
        EXPECT_EQ(query(QStringLiteral("SELECT count(*) FROM T_BatchInfo"))[0][0].toLongLong(), 1);
        EXPECT_TRUE(AddBatchRemark(batch, QString()));
        EXPECT_TRUE(Conn().locksHeld());
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET Remark=NULL"));
    }
}

}  // namespace
}  // namespace kavo::test
