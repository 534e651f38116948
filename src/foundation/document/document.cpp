#include "foundation/document/document.h"

#include "foundation/core/failure_report.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace kavo {
namespace {

const QString kSource = QStringLiteral("Document");
const QString kDatName = QStringLiteral("Doc.dat");

std::function<void(int)>& saveHook()
{
    static std::function<void(int)> hook;
    return hook;
}

void step(int n)
{
    if (saveHook()) saveHook()(n);
}

void logLine(const QString& text) { WriteLog(text, kSource); }

// Blanks here are spaces only: line breaks and tabs stay.
QString trimSpaces(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b) == u' ') ++b;
    while (e > b && s.at(e - 1) == u' ') --e;
    return s.mid(b, e - b);
}

// Writes bytes to path through AtomicFile, so that path always holds a whole
// file, with the save steps marked for the crash-safety test.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error, bool durable)
{
    AtomicFile file(path);
    file.setDurable(durable);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    step(1);
    if (!file.write(bytes)) {
        *error = file.errorString();
        return false;
    }
    step(2);
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    step(3);
    return true;
}

}  // namespace

namespace detail {
void setDocumentSaveHook(std::function<void(int)> hook) { saveHook() = std::move(hook); }
}  // namespace detail

bool Document::LoadDocument(const QString& sDocName, bool forWriting) { return load(sDocName, forWriting, false); }

bool Document::LoadPageList(const QString& sDocName, bool forWriting) { return load(sDocName, forWriting, true); }

bool Document::load(const QString& sDocName, bool forWriting, bool emptyIsNoPages)
{
    mDocName = sDocName;
    mDocPath = GetDocumentFolder(sDocName);
    // A failed load leaves an empty list, so that a later save cannot write
    // another document's pages into this folder.
    mPages.clear();
    if (forWriting && !mDocPath.isEmpty()) removeAtomicTemporaries(mDocPath);

    const QString datPath = mDocPath.isEmpty() ? QString() : mDocPath + kDatName;
    if (!FileExist(datPath)) {
        logLine(QStringLiteral("InitDocument-文档名【") + sDocName + QStringLiteral("】找不到当前文档的数据文件【Doc.dat】"));
        return false;
    }
    QFile file(datPath);
    if (!file.open(QIODevice::ReadOnly)) {
        const int why = errno;
        logLine(QStringLiteral("InitDocument-文档名【") + sDocName + QStringLiteral("】数据文件不能读取：") +
                SystemErrorText(why));
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (emptyIsNoPages && trimSpaces(QString::fromLatin1(bytes)).isEmpty()) return true;
    // A list saved without pages (the split leaves an entry so) is no fault:
    // it is not a document to load, and nothing is logged.
    if (bytes.isEmpty()) return false;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString raw = decode(bytes);
    if (decode.hasError()) {
        logLine(QStringLiteral("InitDocument-文档名【") + sDocName + QStringLiteral("】数据文件不是UTF-8文本"));
        return false;
    }
    // A block of zeros (a crash of the disk or the file system) is damage, not
    // a list without pages: read as such, the list would be written over.
    if (raw.contains(QChar(0))) {
        logLine(QStringLiteral("InitDocument-文档名【") + sDocName + QStringLiteral("】数据文件已损坏（含零字节）"));
        return false;
    }
    const QString text = trimSpaces(raw);
    if (text.isEmpty()) {
        logLine(QStringLiteral("InitDocument-文档名【") + sDocName + QStringLiteral("】 数据文件为空"));
        return false;
    }

    QStringList pieces = text.split(u'$');
    pieces.removeLast();  // the text after the last "$" is no page
    QStringList pages;
    for (const QString& piece : pieces) {
        if (trimSpaces(piece).isEmpty()) continue;
        if (pages.size() == kMaxPages) {
            logLine(QStringLiteral("InitDocument-溢出：文档【%1】的页数超过%2").arg(sDocName).arg(kMaxPages));
            return false;
        }
        pages.append(piece);
    }
    mPages = std::move(pages);
    return true;
}

bool Document::CreateDocument(const QString& sDocName)
{
    if (sDocName.isEmpty()) {
        WriteLog(QStringLiteral("CreateDocument-文档名【") + sDocName + QStringLiteral("】为空，所以不能创建文档"), kSource,
                 true);
        return false;
    }
    // The name becomes a folder name.
    if (!isUsableName(sDocName)) {
        logLine(QStringLiteral("CreateDocument-文档名【") + sDocName + QStringLiteral("】不能用作文件夹名"));
        return false;
    }
    mDocName = sDocName;
    mDocPath = GetDocumentFolder(sDocName);
    mPages.clear();
    return true;
}

bool Document::SaveDocument(const QString& folder, bool durable)
{
    const QString docPath = folder.isEmpty() ? mDocPath : AddBackslash(folder);
    if (docPath.isEmpty()) {
        logLine(QStringLiteral("InitDocument-文档名【") + mDocName + QStringLiteral("】文档路径不存在"));
        return false;
    }
    const QString datPath = docPath + kDatName;
    if (!QFileInfo(docPath).isDir()) {
        logLine(QStringLiteral("SaveDocument-文件夹不存在：") + docPath);
        noteFailureCause(QStringLiteral("文档【%1】的文件夹不存在，页面列表不能保存").arg(mDocName));
        return false;
    }
    QString text;
    for (const QString& page : mPages) text += page + u'$';
    QString error;
    if (!replaceFile(datPath, text.toUtf8(), &error, durable)) {
        logLine(QStringLiteral("SaveDocument-") + error);
        noteFailureCause(QStringLiteral("文档【%1】的页面列表（Doc.dat）不能保存：%2").arg(mDocName, error));
        return false;
    }
    return true;
}

QString Document::GetPage(int iPageIndex) const
{
    if (iPageIndex < 1 || iPageIndex > mPages.size()) return {};
    return mPages.at(iPageIndex - 1);
}

bool Document::AddPage(const QString& sPageName, int iInsertTo)
{
    // A name with "$" or an empty one would not read back as the same page.
    if (sPageName.isEmpty() || sPageName.contains(u'$')) {
        logLine(QStringLiteral("AddPage-页名无效【") + sPageName + QStringLiteral("】"));
        noteFailureCause(QStringLiteral("页名【%1】无效").arg(sPageName));
        return false;
    }
    if (mPages.size() >= kMaxPages) {
        logLine(QStringLiteral("AddPage-溢出：一个文档最多%1页").arg(kMaxPages));
        noteFailureCause(QStringLiteral("文档【%1】已有%2页，不能再加页").arg(mDocName).arg(kMaxPages));
        return false;
    }
    if (iInsertTo < 0 || mPages.isEmpty()) {
        mPages.append(sPageName);
        return true;
    }
    if (iInsertTo == 0 || iInsertTo > mPages.size()) {
        logLine(QStringLiteral("AddPage-下标越界：%1（1..%2）").arg(iInsertTo).arg(mPages.size()));
        noteFailureCause(QStringLiteral("插入位置%1不在文档【%2】的第1到第%3页之间").arg(iInsertTo).arg(mDocName).arg(mPages.size()));
        return false;
    }
    mPages.insert(iInsertTo - 1, sPageName);
    return true;
}

bool Document::MovePage(int iSourcePageNum, int iInsertBefore)
{
    int s = iSourcePageNum;
    int b = iInsertBefore;
    // Moving a page before its own successor would change nothing: the call
    // exchanges the page and its successor instead.
    if (b - s == 1) std::swap(s, b);
    const int n = int(mPages.size());
    if (s < 1 || s > n || b < 1 || b > n) {
        logLine(QStringLiteral("MovePage-下标越界：%1，%2（1..%3）")
                    .arg(iSourcePageNum)
                    .arg(iInsertBefore)
                    .arg(n));
        return false;
    }
    // Done on a copy and swapped in, so the list is never left half-moved
    // (and a full list can still reorder its pages).
    QStringList pages = mPages;
    const QString name = pages.at(s - 1);
    pages.insert(b - 1, name);
    if (s > b) ++s;
    pages.removeAt(s - 1);
    mPages.swap(pages);
    return true;
}

bool Document::RemovePage(int iPageIndex)
{
    if (iPageIndex < 1 || iPageIndex > mPages.size()) {
        logLine(QStringLiteral("RemovePage-下标越界：%1（1..%2）").arg(iPageIndex).arg(mPages.size()));
        return false;
    }
    mPages.removeAt(iPageIndex - 1);
    return true;
}

QString Document::RemovePageForName(const QString& sPageName)
{
    mPages.removeAll(sPageName);
    return QStringLiteral("True");
}

}  // namespace kavo
