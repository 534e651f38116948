#pragma once
// A temporary program folder with its own database and the batch list window,
// whose modal windows, export tool and help page are answered by the test.
#include "../foundation/database_fixture.h"
#include "workflow/batch_list_model.h"
#include "workflow/frm_main.h"

#include <QDialog>
#include <QTableView>
#include <QUrl>
#include <functional>
#include <ostream>
#include <memory>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kavo::test {

class BatchListTest : public DatabaseTest {
protected:
    void TearDown() override
    {
        window.reset();
        DatabaseTest::TearDown();
    }

    // Inserts a batch row as the database holds it (a Null state included).
    void addBatch(const QString& id, const QVariant& state, const QString& created, const QVariant& js = {},
                  const QVariant& pages = {}, const QVariant& remark = {})
    {
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID,BatchState,JS,PaperNum,Remark,CreateDate) "
                                      "VALUES(?,?,?,?,?,?)"),
                       {id, state, js, pages, remark, created});
    }
    void addEntry(const QString& id, int xh, const QString& name, int pages)
    {
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                       {id, xh, name, QString::number(pages)});
    }
    long long count(const QString& table, const QString& id)
    {
        const RecordSet rs = query(QStringLiteral("SELECT count(*) FROM ") + table + QStringLiteral(" WHERE BatchID=?"), {id});
        return rs.isEmpty() ? -1 : rs[0][0].toLongLong();
    }

    // Builds and shows the window; its load runs the export-tool action and the search.
    frmMain& open()
    {
        window = std::make_unique<frmMain>();
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->showModal = [this](QDialog& d) {
            opened << d.objectName();
            if (answerModal) answerModal(d);
        };
        window->startExportTool = [this] { ++exportToolCalls; };
        window->openHelpPage = [this](const QUrl& url) { helpPages << url; };
        window->show();
        return *window;
    }

    // Column c of every listed row, joined by "|".
    QString column(int c) const
    {
        QStringList texts;
        const BatchListModel* m = window->batches();
        for (int r = 0; r < m->rowCount(); ++r) texts += m->text(r, c);
        return texts.join(u'|');
    }
    QString ids() const { return column(BatchListModel::ColBatchID); }
    void select(int row) { window->lstBatchView->setCurrentIndex(window->batches()->index(row, 0)); }
    void selectNone() { window->lstBatchView->setCurrentIndex(QModelIndex()); }
    QStringList texts() const
    {
        QStringList t;
        for (const Message& m : boxes->shown) t << m.text;
        return t;
    }

    std::unique_ptr<frmMain> window;
    QStringList opened;                        // objectName of every modal window shown
    std::function<void(QDialog&)> answerModal;  // what the "operator" does in it
    int exportToolCalls = 0;
    QList<QUrl> helpPages;
};

}  // namespace kavo::test
