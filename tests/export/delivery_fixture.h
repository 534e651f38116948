#pragma once
// Batches delivered, and delivered again, through the export window into a
// folder that the operator and other batches also use: typed pages, the
// window's options written into data.ini, 启动 pressed, the progress list read.
#include "export/frm_main.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/database/database.h"
#include "platform/ini/ini_file.h"
#include "support/helper_said.h"
#include "support/page_content.h"
#include "support/temp_program_folder.h"

#include "../../bench/sample_pages.h"

#include <QAbstractItemModel>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <map>
#include <ostream>

// Readable names and sums in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << b.left(12).toStdString(); }

namespace kavo::orvend {

// path relative to the folder -> SHA-1 of the content
using Listing = std::map<QString, QByteArray>;

struct Settings {
    QString savePath;
    int type = kSavePdf;
    bool multi = true;
    QString rule = allNamingRules()[0];  // the entry's name alone: batches share names
    bool batchFolder = false;
    bool docFolder = false;
};

class DeliveryFixture : public test::TempProgramFolder {
public:
    // No batch, no delivery and no record of one.
    void startAfresh()
    {
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto"));
        ASSERT_TRUE(QDir(path(QStringLiteral("Batchs"))).removeRecursively());
        ASSERT_TRUE(QDir(path(QStringLiteral("Delivered"))).removeRecursively());
        ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
    }
    void addBatch(const QString& id, const QString& created, const QString& state = kStateScanned)
    {
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                       {id, state, created});
    }
    // A catalogue entry of typed pages (stamp, speckle, ragged edges) as the
    // scanner stores them, A4 at 150 dpi; each seed its own page.
    void setDocument(const QString& batch, const QString& doc, const QList<unsigned>& seeds)
    {
        const QString folder = path(QStringLiteral("Batchs/")) + batch + u'/' + doc;
        ASSERT_TRUE(QDir().mkpath(folder));
        QString list;
        for (unsigned seed : seeds) {
            const QString name = QStringLiteral("T%1").arg(seed);
            ASSERT_TRUE(writeBytes(folder + u'/' + name + QStringLiteral(".tif"), page(seed)));
            list += name + u'$';
        }
        ASSERT_TRUE(writeText(folder + QStringLiteral("/Doc.dat"), list));
    }
    QByteArray page(unsigned seed)
    {
        static std::map<unsigned, QByteArray> pages;
        QByteArray& bytes = pages[seed];
        if (bytes.isEmpty()) bytes = test::scaledPageFile(bench::textPage(seed), 0.5f, path(QStringLiteral("scratch.tif")));
        return bytes;
    }
    // A page whose data the scanner cut short.
    void damagePage(const QString& batch, const QString& doc, unsigned seed)
    {
        ASSERT_TRUE(writeBytes(path(QStringLiteral("Batchs/%1/%2/T%3.tif").arg(batch, doc).arg(seed)),
                               page(seed).left(300)));
    }
    void removeDocument(const QString& batch, const QString& doc)
    {
        ASSERT_TRUE(QDir(path(QStringLiteral("Batchs/")) + batch + u'/' + doc).removeRecursively());
    }
    // The batch's catalogue as its documents now are (an entry per document
    // folder, with its page count), as the catalogue window commits it.
    void setCatalogue(const QString& batch)
    {
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto WHERE BatchID=?"), {batch});
        const QDir folder(path(QStringLiteral("Batchs/")) + batch);
        int entry = 0, pages = 0;
        for (const QString& doc : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const int count = readText(folder.filePath(doc) + QStringLiteral("/Doc.dat")).count(u'$');
            Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                           {batch, ++entry, doc, QString::number(count)});
            pages += count;
        }
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET JS=?, PaperNum=? WHERE BatchID=?"), {entry, pages, batch});
    }
    // The batch committed again in the main program.
    void recommit(const QString& id)
    {
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID=?"), {kStateScanned, id});
    }
    QString state(const QString& id)
    {
        RecordSet rs;
        EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT BatchState FROM T_BatchInfo WHERE BatchID=?"), {id}));
        return rs.isEmpty() ? QString() : rs[0].text(QStringLiteral("BatchState"));
    }

    // The window's options, as the export window reads them when it opens.
    void writeSettings(const Settings& s)
    {
        const QString ini = path(QStringLiteral("data.ini"));
        const auto flag = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
        ini::write(ini, QStringLiteral("Setting"), QStringLiteral("SavePath"), s.savePath.isEmpty() ? out + u'/' : s.savePath);
        ini::write(ini, QStringLiteral("Commit"), QStringLiteral("SaveFileType"), QString::number(s.type));
        ini::write(ini, QStringLiteral("Commit"), QStringLiteral("IsMutiPage"), flag(s.multi));
        ini::write(ini, QStringLiteral("Commit"), QStringLiteral("ReNameFormat"), s.rule);
        ini::write(ini, QStringLiteral("Commit"), QStringLiteral("IsCreateBatchFolder"), flag(s.batchFolder));
        ini::write(ini, QStringLiteral("Commit"), QStringLiteral("IsCreateDocFolder"), flag(s.docFolder));
    }
    // The export window opened with these settings, 启动 pressed; the lines of
    // its progress list when the run has ended. onLine sees each line as the
    // run adds it.
    QStringList deliver(const Settings& s, const std::function<void(const QString&)>& onLine = {})
    {
        writeSettings(s);
        frmMain w;
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        QListWidget* list = w.listProcessLog;
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &w,
                         [&](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row)
                                 if (onLine) onLine(list->item(row)->text());
                         });
        QTest::mouseClick(w.btnRun, Qt::LeftButton);
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        w.close();
        return lines;
    }
    // The export tool (a process of its own) started with these settings and
    // killed once its list shows `line`, the batch in work half delivered.
    void killedAfter(const Settings& s, const QString& line)
    {
        writeSettings(s);
        QProcess tool;
        tool.start(QStringLiteral(KAVO_EXPORT_TOOL_RUN), {path(QString()), line});
        ASSERT_TRUE(kavo::test::said(tool, "standing")) << tool.readAllStandardError().toStdString();
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(30000));
    }

protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        ASSERT_TRUE(CheckConnection());
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }
    void TearDown() override
    {
        CloseConnection();
        TempProgramFolder::TearDown();
    }

    static bool writeBytes(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every file under folder, hidden ones too.
    static Listing listing(const QString& folder)
    {
        Listing files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            files[f.mid(folder.size() + 1)] = QCryptographicHash::hash(bytes(f), QCryptographicHash::Sha1).toHex();
        }
        return files;
    }
    // The export's own hidden files under folder (".kavo-old-*", ".kavo-tmp-*", ".kavo-export-*").
    static QStringList hidden(const QString& folder)
    {
        QStringList names;
        for (const auto& [name, sha] : listing(folder))
            if (name.section(u'/', -1).startsWith(QStringLiteral(".kavo-"))) names << name;
        return names;
    }
    static std::string text(const QStringList& lines) { return lines.join(u'|').toStdString(); }

    QString out;
};

}  // namespace kavo::orvend
