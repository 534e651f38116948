#include "imageview/page_batch.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"

#include <QStringList>

#include <exception>

namespace kavo::pageops {

namespace {

void logPage(const QString& member, int page, const QString& what)
{
    WriteLog(member + QStringLiteral("-Err:第") + QString::number(page) + QStringLiteral("页") + what,
             app().title + QStringLiteral("[ImageView]"));
}

}  // namespace

BatchReport runBatch(imaging::ImageControl& worker, const Document& doc, const QList<int>& pages,
                     const std::function<PageOutcome(imaging::ImageControl&)>& apply,
                     const std::function<void(int i, int n)>& progress, const QString& member)
{
    BatchReport report;
    const int n = int(pages.size());
    for (int i = 1; i <= n; ++i) {
        const int page = pages[i - 1];
        if (progress) progress(i, n);
        worker.setImageFile(QString());
        worker.Refresh();
        worker.setPicture(imaging::Image());
        const QString path = GetPageImagePath(doc.DocName(), doc.GetPage(page));
        if (path.isEmpty()) {
            logPage(member, page, QStringLiteral("不在文档中"));
            report.failed << page;
            continue;
        }
        worker.setImageFile(path);
        if (worker.ImagError() != imaging::ImagErr::Ok) {
            // A page that does not load is never written back.
            logPage(member, page, QStringLiteral("读取失败：") + imaging::imagErrorText(worker.ImagError()));
            report.failed << page;
            continue;
        }
        try {
            if (apply(worker) == PageOutcome::Skipped) {
                ++report.skipped;
                continue;
            }
        } catch (const std::exception& e) {
            logPage(member, page, QStringLiteral("处理失败：") + QString::fromStdString(e.what()));
            report.failed << page;
            continue;
        }
        if (!SaveImageEx2(worker, path, true, false)) {
            logPage(member, page, QStringLiteral("保存失败：") + imaging::imagErrorText(worker.ImagError()));
            report.failed << page;
            continue;
        }
        ++report.written;
    }
    return report;
}

QString failedPagesText(const QString& lead, const QList<int>& failed)
{
    QStringList numbers;
    for (int p : failed) numbers << QString::number(p);
    return lead + QStringLiteral("以下页未能处理，页文件保持原样：") + numbers.join(QStringLiteral("、")) +
           QStringLiteral("]");
}

}  // namespace kavo::pageops
