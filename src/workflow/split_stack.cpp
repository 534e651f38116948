#include "workflow/split_stack.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/document/document_links.h"
#include "platform/fs/atomic_file.h"
#include "foundation/core/batch_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {
namespace {

const QString kRemind = QStringLiteral("提醒");
const QString kSource = QStringLiteral("SplitScannedStack");

std::function<bool(int)>& linkHook()
{
    static std::function<bool(int)> hook;
    return hook;
}

QString entryText(const WorkspaceEntry& e) { return QStringLiteral("件【") + e.name + QStringLiteral("】"); }

// Names of the entries in a folder that are no folders. Read straight from
// the folder's list: the type comes with each name, so a page costs no stat.
QSet<QString> filesOf(const QString& folder)
{
    QSet<QString> names;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        bool folderEntry = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            folderEntry = ::stat((path + '/' + entry->d_name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folderEntry) names.insert(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

// True when both names are one file: a page that an earlier split, killed
// before its end, had already given its second name. Links are not followed:
// a link named like a page is another file.
bool oneFile(const QString& a, const QString& b)
{
    struct stat sa, sb;
    return ::lstat(QFile::encodeName(a).constData(), &sa) == 0 && ::lstat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The bytes of a file; nullopt when it cannot be read.
std::optional<QByteArray> bytesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// True when `copy` is what an earlier split, killed before its end, left of
// the stack's page `page`: its second name, or (where the file system makes
// copies) a regular file with the same bytes. Copies are made under another
// name and then renamed, so a copy under the page's name is always whole.
bool leftBehind(const QString& page, const QString& copy)
{
    if (oneFile(page, copy)) return true;
    struct stat sp, sc;
    if (::lstat(QFile::encodeName(page).constData(), &sp) != 0 || ::lstat(QFile::encodeName(copy).constData(), &sc) != 0)
        return false;
    if (!S_ISREG(sp.st_mode) || !S_ISREG(sc.st_mode) || sp.st_size != sc.st_size) return false;
    const std::optional<QByteArray> a = bytesOf(page);
    const std::optional<QByteArray> b = a ? bytesOf(copy) : std::nullopt;
    return a && b && *a == *b;
}

// True when a Doc.dat holds no page name: empty, or blanks only (what the
// split writes for an entry without pages).
bool listIsEmpty(const QString& datPath)
{
    QFile file(datPath);
    return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().isEmpty();
}

// What the split did in one target entry, so that exactly that can be taken back.
struct Made {
    QString name;                                     // the entry's document
    QString folder;                                   // the entry's folder
    bool madeFolder = false;                          // made by this split
    struct Given {
        QString first, second;  // the page's name in the stack, the name given here
        bool linked;            // a second name of the same file, not a copy
    };
    std::vector<Given> given;                         // the pages this split put here
    std::optional<QByteArray> before;                 // the Doc.dat that was there, if any
    std::optional<QByteArray> written;                // the Doc.dat this split wrote, once written
    std::unique_ptr<FolderFlushOnce> folderFlush;     // the folder's names, flushed once at the end
};

// Takes back what the split did, and nothing else: a list goes back to what
// it was only while it is still the one the split wrote; a second name goes
// (a link or, where links are refused, a copy) only while no list names it
// and the page still has its first name; a
// folder the split made goes only when nothing else is left in it.
void takeBack(const std::vector<Made>& made)
{
    for (const Made& m : made) {
        const QString dat = m.folder + QStringLiteral("Doc.dat");
        if (m.written) {
            if (bytesOf(dat) != m.written) {
                WriteLog(QStringLiteral("页列表不是本次拆件写入的，保持原样：") + dat, kSource);
            } else if (m.before) {
                QString error;
                if (!writeFileAtomically(dat, *m.before, &error))
                    WriteLog(QStringLiteral("无法恢复页列表【") + dat + QStringLiteral("】：") + error, kSource);
            } else if (::unlink(QFile::encodeName(dat).constData()) != 0) {
                WriteLog(QStringLiteral("无法删除页列表：") + dat, kSource);
            }
        }
        // A name that the folder's list now names is kept whoever wrote the list.
        QSet<QString> listed;
        Document now;
        if (QFileInfo::exists(dat) && now.LoadPageList(m.name, false))
            for (int p = 1; p <= now.PageCount(); ++p) listed.insert(GetPageImagePath(m.name, now.GetPage(p)));
        for (const auto& [first, second, linked] : m.given) {
            if (listed.contains(second))
                WriteLog(QStringLiteral("保留，有页列表列着它：") + second, kSource);
            else if (linked ? !oneFile(first, second) : !QFileInfo::exists(first))
                WriteLog(QStringLiteral("保留，它原来的文件已不在：") + second, kSource);
            else
                ::unlink(QFile::encodeName(second).constData());
        }
        if (m.madeFolder && ::rmdir(QFile::encodeName(m.folder).constData()) != 0)
            WriteLog(QStringLiteral("保留，文件夹不是空的：") + m.folder, kSource);
    }
}

// Puts on disk what the split wrote into the other entries, and only that
// (never the whole file system, which would wait for every other program's
// writes): the data of every list, written unflushed; each entry folder's
// names (its pages' second names and its list); and the batch folder's, when
// entry folders were made in it. Each folder once, all flushes at once. The
// pages' data needs no flush: a second name is the file that was flushed
// when the page was saved, and a copy is flushed as it is made.
bool flushTargets(std::vector<Made>& made, FolderFlushOnce& batchFolder)
{
    std::vector<std::function<bool()>> flushes;
    for (Made& m : made) {
        flushes.push_back([&m] { return syncFile(m.folder + QStringLiteral("Doc.dat")); });
        flushes.push_back([&m] { return m.folderFlush->flush(); });
    }
    flushes.push_back([&batchFolder] { return batchFolder.flush(); });
    return flushTogether(flushes);
}

}  // namespace

namespace detail {
void setSplitLinkHook(std::function<bool(int)> hook) { linkHook() = std::move(hook); }
}  // namespace detail

std::vector<PageRange> SplitRanges(const WorkspaceEntries& entries)
{
    std::vector<PageRange> ranges;
    ranges.reserve(entries.size());
    long long from = 1;
    for (const WorkspaceEntry& e : entries) {
        const long long to = from + EntryPageCount(e) - 1;
        ranges.push_back(PageRange{int(from), int(to)});
        from = to + 1;
    }
    return ranges;
}

std::vector<SplitSample> SplitPreviewSamples(const WorkspaceEntries& entries)
{
    constexpr int kFrames = 10;
    const int n = int(entries.size());
    // A batch of fewer than six entries would round to a step of 0 and show
    // no entry at all: it is sampled entry by entry.
    const int step = std::max(1, int(roundHalfEven(n / 10.0)));
    const std::vector<PageRange> ranges = SplitRanges(entries);
    std::vector<SplitSample> samples;
    int next = step;
    for (int i = 1; i <= n && int(samples.size()) < kFrames; ++i) {
        if (i != next) continue;
        samples.push_back(SplitSample{i - 1, ranges[size_t(i - 1)].from});
        next += step;
        if (next > n) next = n;
    }
    return samples;
}

QString CheckSplit(const Document& stack, const WorkspaceEntries& entries)
{
    QSet<QString> names;
    long long total = 0;
    for (const WorkspaceEntry& e : entries) {
        if (!isUsableName(e.name))
            return entryText(e) + QStringLiteral("的名称不能作为文件夹名称，不能分件！");
        if (names.contains(e.name)) return entryText(e) + QStringLiteral("与其他件重名，不能分件！");
        names.insert(e.name);
        const double v = leadingNumber(e.pageCountText);
        if (!std::isfinite(v) || v < 0 || v != std::floor(v) || v > kInt16Max)
            return entryText(e) + QStringLiteral("的页数【") + e.pageCountText +
                   QStringLiteral("】不是0到32767之间的整数，不能分件！");
        total += (long long)v;
    }
    if (total != stack.PageCount())
        return QStringLiteral("各件页数合计【%1】与扫描页数【%2】不一致，不能分件！").arg(total).arg(stack.PageCount());
    // Nothing the split reads or writes may lead out of the batch folder
    // through a link, and no two entries may be one folder.
    QSet<QString> realFolders;
    const QString realRoot = resolvedPath(app().RootPath);
    for (const WorkspaceEntry& e : entries) {
        if (const QString away = DocumentPathLeaving(e.name, app().RootPath); !away.isEmpty())
            return entryText(e) + QStringLiteral("的文件指向档案包文件夹以外【") + away + QStringLiteral("】，不能分件！");
        const QString folder = GetDocumentFolder(e.name);
        const QString real = hasLinkBelow(folder, app().RootPath) ? resolvedPath(folder) : realRoot + u'/' + e.name;
        if (realFolders.contains(real)) return entryText(e) + QStringLiteral("与其他件是同一个文件夹，不能分件！");
        realFolders.insert(real);
    }
    // Each folder is read once: a stat per page would cost more than the split's own work.
    const QSet<QString> stackFiles = filesOf(GetDocumentFolder(stack.DocName()));
    // A page listed twice would see its one file leave the first entry while
    // the first entry's list still names it.
    QSet<QString> listed;
    for (int p = 1; p <= stack.PageCount(); ++p) {
        if (!stackFiles.contains(stack.GetPage(p) + QStringLiteral(".tif")))
            return QStringLiteral("页图像【") + stack.GetPage(p) + QStringLiteral("】不存在，不能分件！");
        if (listed.contains(stack.GetPage(p)))
            return QStringLiteral("页图像【") + stack.GetPage(p) + QStringLiteral("】在列表中出现两次，不能分件！");
        listed.insert(stack.GetPage(p));
    }
    const std::vector<PageRange> ranges = SplitRanges(entries);
    const QString firstFolder = GetDocumentFolder(stack.DocName());
    for (size_t i = 1; i < entries.size(); ++i) {
        const WorkspaceEntry& e = entries[i];
        const QString folder = GetDocumentFolder(e.name);
        if (!QFileInfo::exists(folder)) continue;
        // What a split killed before its end left here (its own pages of the
        // stack, as second names or copies) is no obstacle: the first
        // entry still lists every page, and this split finishes the work.
        const QSet<QString> present = filesOf(folder);
        auto leftOver = [&](const QString& page) {
            return leftBehind(firstFolder + page + QStringLiteral(".tif"), folder + page + QStringLiteral(".tif"));
        };
        if (QFileInfo::exists(GetDocDatPath(e.name))) {
            Document held;
            const bool read = held.LoadDocument(e.name, false);
            // A list that holds something but cannot be read may name pages of
            // this entry: writing over it would leave them unlisted.
            if (!read && !listIsEmpty(GetDocDatPath(e.name)))
                return entryText(e) + QStringLiteral("的页面列表无法读取，不能分件！");
            if (read && held.PageCount() > 0) {
                bool own = held.PageCount() == ranges[i].to - ranges[i].from + 1;
                for (int p = 1; own && p <= held.PageCount(); ++p)
                    own = held.GetPage(p) == stack.GetPage(ranges[i].from + p - 1) && leftOver(held.GetPage(p));
                if (!own) return entryText(e) + QStringLiteral("已有扫描页，不能分件！");
            }
        }
        for (int p = ranges[i].from; p <= ranges[i].to; ++p) {
            if (present.contains(stack.GetPage(p) + QStringLiteral(".tif")) && !leftOver(stack.GetPage(p)))
                return entryText(e) + QStringLiteral("的文件夹中已有页图像【") + stack.GetPage(p) +
                       QStringLiteral("】，不能分件！");
        }
    }
    return {};
}

bool MoveSplitPages(const Document& stack, const WorkspaceEntries& entries)
{
    if (entries.empty()) return false;
    const QString root = app().RootPath;
    const QString first = stack.DocName();
    const std::vector<PageRange> ranges = SplitRanges(entries);
    const QString firstFolder = GetDocumentFolder(first);
    if (firstFolder.isEmpty()) return false;
    // The batch is this process's for the whole split, and the stack is still
    // the one the caller checked: another split may have come first.
    BatchLock::Outcome outcome = BatchLock::Outcome::Failed;
    QString lockError;
    const std::shared_ptr<BatchLock> hold = BatchLock::forWork(root, &outcome, &lockError);
    if (!hold) {
        WriteLog(outcome == BatchLock::Outcome::InUse ? QStringLiteral("档案包正在别处使用：") + root
                                                      : QStringLiteral("档案包无法加锁：") + root + u' ' + lockError,
                 kSource);
        return false;
    }
    {
        Document now;
        bool same = now.LoadDocument(first, false) && now.PageCount() == stack.PageCount();
        for (int p = 1; same && p <= stack.PageCount(); ++p) same = now.GetPage(p) == stack.GetPage(p);
        if (!same) {
            WriteLog(QStringLiteral("目录【") + first + QStringLiteral("】的页列表在拆件开始前已改变"), kSource);
            return false;
        }
    }

    std::vector<Made> made;
    std::vector<QString> leaving;  // old names of the pages that went to other entries
    int step = 0;
    auto fail = [&](const QString& what) {
        WriteLog(what, kSource);
        takeBack(made);
        return false;
    };

    // Entry folders made here are flushed with the batch folder, once.
    FolderFlushOnce batchFolder(root);
    for (size_t i = entries.size() - 1; i >= 1; --i) {
        const WorkspaceEntry& e = entries[i];
        made.emplace_back();
        Made& m = made.back();
        m.name = e.name;
        m.folder = GetDocumentFolder(e.name);
        if (m.folder.isEmpty()) return fail(QStringLiteral("目录没有文件夹：") + e.name);
        // The batch folder exists: one mkdir tells whether the entry's folder did too.
        if (::mkdir(QFile::encodeName(m.folder).constData(), 0777) == 0) {
            m.madeFolder = true;
            batchFolder.changed();
        } else if (errno != EEXIST || !QFileInfo(m.folder).isDir()) {
            return fail(QStringLiteral("无法建立文件夹：") + m.folder);
        }
        // The pages' new names, the copies' too, are flushed with the folder at the end.
        m.folderFlush = std::make_unique<FolderFlushOnce>(m.folder);
        const QString dat = m.folder + QStringLiteral("Doc.dat");
        if (!m.madeFolder && QFileInfo::exists(dat)) {
            m.before = bytesOf(dat);
            if (!m.before) return fail(QStringLiteral("无法读取页列表：") + dat);
        }
        Document target;
        if (!target.CreateDocument(e.name)) return fail(QStringLiteral("无法建立文档：") + e.name);
        // Names an earlier, killed split gave here already (CheckSplit let only
        // the stack's own files through).
        const QSet<QString> present = m.madeFolder ? QSet<QString>() : filesOf(m.folder);
        for (int p = ranges[i].from; p <= ranges[i].to; ++p) {
            const QString page = stack.GetPage(p);
            const QString from = firstFolder + page + QStringLiteral(".tif");
            const QString to = m.folder + page + QStringLiteral(".tif");
            const bool allowed = !linkHook() || linkHook()(step);
            ++step;
            if (!allowed) return fail(QStringLiteral("页【") + page + QStringLiteral("】没有放进目录：") + e.name);
            if (present.contains(page + QStringLiteral(".tif")) && leftBehind(from, to)) {
                // There already; not this run's to take back.
            } else if (LinkOrCopyFile(from, to)) {
                m.given.push_back({from, to, oneFile(from, to)});
                m.folderFlush->changed();
            } else {
                return fail(QStringLiteral("页【") + page + QStringLiteral("】没有放进目录：") + e.name);
            }
            if (!target.AddPage(page)) return fail(QStringLiteral("无法把页列入页列表：") + page);
            leaving.push_back(from);
            doEvents();
        }
        // Written unflushed: the lists of all entries are flushed together below.
        if (!target.SaveDocument(QString(), false)) return fail(QStringLiteral("无法写入页列表：") + e.name);
        m.folderFlush->changed();
        m.written = bytesOf(dat);
        if (!m.written) return fail(QStringLiteral("无法读回页列表：") + dat);
    }
    // The new names and lists must be on disk before the first list stops naming those pages.
    if (!flushTargets(made, batchFolder)) return fail(QStringLiteral("无法写入磁盘：") + root);

    // Every other entry lists its pages: the first one now lists only its own.
    Document own;
    bool ok = own.CreateDocument(first);
    for (int p = ranges[0].from; ok && p <= ranges[0].to; ++p) ok = own.AddPage(stack.GetPage(p));
    if (!ok || !own.SaveDocument()) return fail(QStringLiteral("无法写入页列表：") + first);

    // The old names are listed nowhere now; one that cannot go stays as an
    // unlisted file. Their removal is on disk before the split reports back.
    // The first list is flushed by now: its folder's scope starts only here.
    FolderFlushOnce firstFolderFlush(firstFolder);
    for (const QString& f : leaving) {
        if (::unlink(QFile::encodeName(f).constData()) != 0)
            WriteLog(QStringLiteral("页文件没有删除：") + f, kSource);
        else
            firstFolderFlush.changed();
        doEvents();
    }
    // The split is done whatever this flush says: every list is on disk, and
    // an old name that comes back after a power cut is an unlisted file.
    if (!firstFolderFlush.flush()) WriteLog(QStringLiteral("无法写入磁盘：") + firstFolder, kSource);
    return true;
}

bool SplitScannedStack(const WorkspaceEntries& entries, int dnPageNums)
{
    try {
        // One split of a batch at a time, across programs: the workspace that
        // runs it holds the batch already; anybody else holding it refuses it.
        std::shared_ptr<BatchLock> hold;
        if (!app().RootPath.isEmpty()) {
            BatchLock::Outcome outcome = BatchLock::Outcome::Failed;
            QString error;
            hold = BatchLock::forWork(app().RootPath, &outcome, &error);
            if (!hold) {
                const QString batch = QStringLiteral("档案包【") + GetCurrentBatchID() + u'】';
                msgBox(outcome == BatchLock::Outcome::InUse ? batch + QStringLiteral("正在另一个扫描窗口中使用，不能分件！")
                                                            : batch + QStringLiteral("无法加锁，不能分件：") + error,
                       MsgButtons::Ok, MsgIcon::Critical, kRemind);
                return false;
            }
        }
        Document stack;
        if (entries.empty() || !stack.LoadDocument(entries.front().name) || stack.PageCount() == 0) {
            msgBox(QStringLiteral("加载档案数据失败，分件失败"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return false;
        }
        if (stack.PageCount() != dnPageNums) {
            msgBox(QStringLiteral("扫描页数与档案页数不匹配！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return false;
        }
        const QString problem = CheckSplit(stack, entries);
        if (!problem.isEmpty()) {
            msgBox(problem, MsgButtons::Ok, MsgIcon::Critical, kRemind);
            return false;
        }
        if (msgBox(QStringLiteral("扫描页数与档案页数校验正确，是否执行分件？"), MsgButtons::YesNo, MsgIcon::None,
                   kRemind) != MsgAnswer::Yes)
            return false;
        bool ok;
        {
            WaitCursor wait;
            ok = MoveSplitPages(stack, entries);
        }
        msgBox(ok ? QStringLiteral("拆件成功！") : QStringLiteral("拆件失败！"), MsgButtons::Ok, MsgIcon::None, kRemind);
        return ok;
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("档案分件时出错[错误-") + QString::fromUtf8(e.what()) + u']', MsgButtons::Ok,
               MsgIcon::None, kRemind);
        return false;
    }
}

}  // namespace kavo
