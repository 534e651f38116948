#pragma once
// A batch folder in a temporary program folder with a scanned stack: page
// files (a few bytes each; nothing here decodes them) listed by the first
// entry's Doc.dat.
#include "../foundation/database_fixture.h"
#include "foundation/core/app_context.h"
#include "foundation/document/document.h"
#include "workflow/workspace_entry.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace kavo::test {

class WorkspaceTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        app().RootPath = path(QStringLiteral("Batchs/") + batch);
        ASSERT_TRUE(QDir().mkpath(app().RootPath));
    }

    QString docFolder(const QString& doc) const { return app().RootPath + u'/' + doc; }
    QString pageFile(const QString& doc, const QString& page) const { return docFolder(doc) + u'/' + page + QStringLiteral(".tif"); }
    static QString pageName(int i) { return QStringLiteral("P%1").arg(i, 5, 10, QChar(u'0')); }
    // The page list text of pages from..to.
    static QString pages(int from, int to)
    {
        QString s;
        for (int i = from; i <= to; ++i) s += pageName(i) + u'$';
        return s;
    }

    // Pages P00001.. in doc's folder, listed in order by its Doc.dat.
    void makeDocument(const QString& doc, int pages, int firstNumber = 1)
    {
        ASSERT_TRUE(QDir().mkpath(docFolder(doc)));
        QString list;
        for (int i = firstNumber; i < firstNumber + pages; ++i) {
            ASSERT_TRUE(writeText(pageFile(doc, pageName(i)), QStringLiteral("page %1").arg(i)));
            list += pageName(i) + u'$';
        }
        ASSERT_TRUE(writeText(docFolder(doc) + QStringLiteral("/Doc.dat"), list));
    }
    // Entries E1..En with these catalogue page counts.
    static WorkspaceEntries entries(const QStringList& counts)
    {
        WorkspaceEntries e;
        for (int i = 0; i < counts.size(); ++i) e.push_back({QStringLiteral("E%1").arg(i + 1), counts[i]});
        return e;
    }
    QString listOf(const QString& doc) const { return readText(docFolder(doc) + QStringLiteral("/Doc.dat")); }
    // The files of a folder (Doc.dat and its backup left out), sorted.
    QStringList filesIn(const QString& doc) const
    {
        QStringList f = QDir(docFolder(doc)).entryList(QDir::Files, QDir::Name);
        f.removeAll(QStringLiteral("Doc.dat"));
        f.removeAll(QStringLiteral("Doc.datbak"));
        return f;
    }
    static unsigned long long inode(const QString& file)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
    }
    // The sorted names of every file below the batch folder.
    QStringList tree() const
    {
        QStringList all;
        const QDir root(app().RootPath);
        for (const QString& d : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            all << d + u'/';
            for (const QString& f : QDir(root.filePath(d)).entryList(QDir::Files, QDir::Name)) all << d + u'/' + f;
        }
        return all;
    }
    QString lastBox() const { return boxes->shown.isEmpty() ? QString() : boxes->shown.last().text; }

    QString batch = QStringLiteral("B-1");
};

}  // namespace kavo::test
