#pragma once
// Documents as a reader finds them after a kill, for the kill tests:
//
//   contentOf    decodedPageContent, decoded once for each file content met
//   DocState     whether a document has a page list, the content of each page
//                it lists, and what is wrong with it (a page listed without a
//                whole file, a temporary file listed, a page listed twice)
//   stateOf      the DocState of a document of the batch folder in work
//   twoPageFile  a two-page TIFF (LZW) of two page files, as its bytes
//   filesState   the files of a folder as a command run in it next finds them
#include "support/page_content.h"

#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <map>

namespace kavo::test {

using Content = QByteArray;  // a page's decoded pixels, hashed

inline Content contentOf(const QString& file)
{
    static std::map<QByteArray, Content> known;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray key = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    const auto it = known.find(key);
    if (it != known.end()) return it->second;
    return known[key] = decodedPageContent(file);
}

struct DocState {
    bool listed = false;
    QList<Content> pages;
    QStringList faults;
    bool operator==(const DocState& o) const { return listed == o.listed && pages == o.pages; }
};

inline DocState stateOf(const QString& doc)
{
    DocState s;
    if (!QFileInfo::exists(GetDocDatPath(doc))) return s;
    Document d;
    s.listed = true;
    if (!d.LoadPageList(doc, false)) {
        s.faults << QStringLiteral("the page list does not load");
        return s;
    }
    QSet<QString> names;
    for (int i = 1; i <= d.PageCount(); ++i) {
        const QString name = d.GetPage(i);
        if (isAtomicTemporary(name + QStringLiteral(".tif")) || name.startsWith(u'.'))
            s.faults << QStringLiteral("a temporary file is listed: ") + name;
        if (names.contains(name)) s.faults << QStringLiteral("page %1 (%2) is listed twice").arg(i).arg(name);
        names.insert(name);
        const Content c = contentOf(GetPageImagePath(doc, name));
        if (c.isEmpty()) s.faults << QStringLiteral("page %1 (%2) is missing or not whole").arg(i).arg(name);
        s.pages << c;
    }
    return s;
}

// A page file by its bytes, a temporary file or a scan journal by its kind,
// any other file by its name: page names are made from the clock, anew in
// each run, so two kills that leave the same files give the same state.
inline QByteArray filesState(const QString& folder)
{
    QStringList files;
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (isAtomicTemporary(f)) {
            files << QStringLiteral("temporary");
        } else if (f.startsWith(QLatin1String("Doc.scan."))) {
            files << QStringLiteral("journal");
        } else if (f.endsWith(QLatin1String(".tif"))) {
            QFile file(QDir(folder).filePath(f));
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            files << QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
        } else {
            files << f;
        }
    }
    files.sort();
    return files.join(u',').toUtf8();
}

// `scratch` is a file the pages are written to on the way.
inline QByteArray twoPageFile(const QByteArray& first, const QByteArray& second, const QString& scratch)
{
    QFile::remove(scratch);
    for (const QByteArray& page : {first, second}) {
        int error = 0;
        imaging::SaveSettings s;
        s.fileName = scratch;
        s.tiffCompression = imaging::SaveCode::TiffLzw;
        s.appendPage = QFileInfo::exists(scratch);
        EXPECT_EQ(imaging::saveImageFile(imaging::loadImageMemory(page, 1, error), s), 0);
    }
    QFile f(scratch);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

}  // namespace kavo::test
