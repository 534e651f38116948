// The ways pages come into the workspace besides the scan itself, and the
// switch to the scan panel: a folder of page images as one document named
// like the batch ("导入文件夹"), and chosen image files as the pages of the
// selected entry ("导入目录页"). Both run inside the toolbar's busy guard, so
// neither the entry nor the window can change while files go in.
#include "workflow/frm_scan_main.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/files.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/widgets/file_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include <algorithm>

namespace kavo {

namespace {

// A page image of the folder import: the name's last four characters are
// ".tif" or ".jpg" in any letter case (".tiff" and ".jpeg" are not).
bool isFolderPageImage(const QString& fileName)
{
    const QString tail = fileName.right(4).toLower();
    return tail == QLatin1String(".tif") || tail == QLatin1String(".jpg");
}

// Hides the progress frame however the import ends.
class ProgressShown {
public:
    explicit ProgressShown(QGroupBox* frame) : frame_(frame) { frame_->show(); }
    ~ProgressShown() { frame_->hide(); }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

private:
    QGroupBox* frame_;
};

// What a page import kept when `file` failed after `imported` of `total`
// chosen files went in whole and `pagesOfFile` of its own pages went in.
QString keptByPageImport(int imported, int total, int pagesOfFile)
{
    const bool more = imported + 1 < total;
    if (imported == 0 && pagesOfFile == 0)
        return more ? QStringLiteral("导入已停止：目录原有的页未改变，其余文件未导入。") : QStringLiteral("目录原有的页未改变。");
    QString text = QStringLiteral("导入已停止：");
    if (imported > 0) text += QStringLiteral("前%1个文件已导入，").arg(imported);
    if (pagesOfFile > 0)
        return text + QStringLiteral("此文件的前%1页已导入，").arg(pagesOfFile) +
               (more ? QStringLiteral("其余页及其后的文件未导入。") : QStringLiteral("其余页未导入。"));
    return text + (more ? QStringLiteral("此文件及其后的文件未导入。") : QStringLiteral("此文件未导入。"));
}

// The same for the folder import: `imported` image files of the folder are
// in the batch's document `doc`.
QString keptByFolderImport(const QString& doc, int imported, int pagesOfFile, bool more)
{
    if (imported == 0 && pagesOfFile == 0)
        return QStringLiteral("导入已停止：文档【%1】原有的页未改变，其余文件未导入。").arg(doc);
    QString text = QStringLiteral("导入已停止：");
    if (imported > 0) text += QStringLiteral("前%1个图像文件已导入文档【%2】，").arg(imported).arg(doc);
    if (pagesOfFile > 0)
        return text + QStringLiteral("此文件的前%1页已导入，").arg(pagesOfFile) +
               (more ? QStringLiteral("其余页及其后的文件未导入。") : QStringLiteral("其余页未导入。"));
    return text + (more ? QStringLiteral("此文件及其后的文件未导入。") : QStringLiteral("此文件未导入。"));
}

}  // namespace

void FrmScanMain::StartScanMode()
{
    ShowStatus(QStringLiteral("  扫描..."));
    {
        WaitCursor wait;
        ScanView1->setShowScan_面板(true);
    }
    ShowStatus(QString());
}

void FrmScanMain::ImportFolder()
{
    ShowStatus(QStringLiteral("  导入文件夹生成档案文档..."));
    const QString prompt = QStringLiteral("请选择档案图像文件夹");
    QString chosen = FolderExist(OpenPath) ? ScanView1->BrowseForFolderFrom(this, prompt, OpenPath)
                                           : BrowseForFolder(this, prompt);
    if (chosen.isEmpty() || !FolderExist(chosen)) {
        ShowStatus(QString());
        return;
    }
    chosen = QDir::cleanPath(chosen);
    OpenPath = chosen;

    const QString folderName = QFileInfo(chosen).fileName();
    if (folderName != batchId_) {
        msgBox(QStringLiteral("选择文件夹【") + folderName + QStringLiteral("】") + QStringLiteral("与档号【") + batchId_ +
                   QStringLiteral("】不匹配，请检查再导入！"),
               MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("提醒"));
        return;
    }
    // Sorted by name: the pages go in in the order the operator sees them listed.
    const QStringList files = QDir(chosen).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (files.isEmpty()) {
        msgBox(QStringLiteral("选择的文件夹是空的，不能执行该操作！"), MsgButtons::Ok, MsgIcon::Information,
               QStringLiteral("提醒"));
        return;
    }
    // The document is made inside the batch folder only, under the batch's own
    // name; a folder inside the batch folder (the document of an earlier
    // import) would be replaced while its files are still being read.
    const QString root = app().RootPath;
    const QString batchFolder = GetBatchFolder(batchId_);  // a direct child of BatchsPath
    if (root.isEmpty() || batchFolder.isEmpty() || QDir::cleanPath(root) != QDir::cleanPath(batchFolder)) {
        ShowStatus(QString());
        return;
    }
    const QString realChosen = QFileInfo(chosen).canonicalFilePath();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (!realRoot.isEmpty() && (realChosen == realRoot || isInside(realChosen, realRoot))) {
        msgBox(QStringLiteral("选择的文件夹【") + chosen + QStringLiteral("】在档案包内，不能导入！"), MsgButtons::Ok,
               MsgIcon::Exclamation, QStringLiteral("提醒"));
        return;
    }
    if (!FolderExist(root) && !CreateFolderPath(root)) {
        msgBox(QStringLiteral("创建档案包出错!"), MsgButtons::Ok, MsgIcon::Critical, app().title);
        return;
    }

    ScanView1->ClearAll();
    ProgressShown progress(frameProccess);
    ProBar->setMinimum(1);
    ProBar->setMaximum(int(files.size()));
    ProBar->setValue(1);
    bool documentMade = false;
    int imported = 0;  // image files of the folder now in the document
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString& name = files[i];
        const QString file = chosen + u'/' + name;
        if (isFolderPageImage(name)) {
            // One box for a file that fails: the scan control and the page
            // routines below only say why.
            const int pagesBefore = documentMade ? ScanView1->PageCount() : 0;
            bool stored = false;
            QString failed;
            {
                FailureReport report;
                stored = documentMade ? ScanView1->AppendPageFromFileEx(file) : ScanView1->ImportDocumentEX(file, batchId_);
                if (!stored)
                    failed = report.text(QStringLiteral("组建档案文档时出错，追加图像文件【") + name + QStringLiteral("】失败!"));
            }
            if (stored && !documentMade) {
                // The new document is listed and shown; the next files go into it.
                documentMade = true;
                entries_.push_back({batchId_, QString()});
                auto* item = new QTreeWidgetItem(lstView, {batchId_});
                filling_ = true;
                lstView->setCurrentItem(item);
                filling_ = false;
                lstView_ItemClick();
            }
            if (!stored) {
                const bool moreImages = std::any_of(files.begin() + i + 1, files.end(), isFolderPageImage);
                const int pagesOfFile = documentMade ? ScanView1->PageCount() - pagesBefore : 0;
                msgBox(failed + u'\n' + keptByFolderImport(batchId_, imported, pagesOfFile, moreImages), MsgButtons::Ok,
                       MsgIcon::Critical, app().title);
                break;
            }
            ++imported;
        }
        lblProValue->setText(QString::number(ProBar->value()) + u'/' + QString::number(ProBar->maximum()));
        if (ProBar->maximum() > ProBar->value()) ProBar->setValue(ProBar->value() + 1);
        lblProValue->repaint();
        ProBar->repaint();
        doEvents();
    }
    ShowStatus(QString());
}

void FrmScanMain::ImportPages()
{
    try {
        ShowStatus(QStringLiteral("  导入页..."));
        // Refused before the file dialog: without a selected entry, or with a
        // name that cannot be a folder of the batch, there is nowhere to import.
        const QString docName = GetDocName(-1);
        if (docName.isEmpty()) {
            msgBox(QStringLiteral("请先选择要导入页的目录！"), MsgButtons::Ok, MsgIcon::None, QStringLiteral("提醒"));
            ShowStatus(QString());
            return;
        }
        if (!isUsableName(docName)) {
            msgBox(QStringLiteral("目录【") + docName + QStringLiteral("】不能作为文件夹名称，不能导入页！"),
                   MsgButtons::Ok, MsgIcon::None, QStringLiteral("提醒"));
            ShowStatus(QString());
            return;
        }
        QString startFolder;  // empty at every call
        QStringList files = OpenImageFilesDialog(startFolder);  // whole paths, as chosen
        files.removeAll(QString());
        if (files.isEmpty()) {
            ShowStatus(QString());
            return;
        }
        WaitCursor wait;
        // The first file becomes the entry's whole document; the view lets go
        // of the old pages first. The import stops at the first file that
        // fails: the files before it stay imported, none after it goes in.
        // One box tells the failure, naming the file, why and what stayed;
        // the scan control and the page routines below only say why.
        const auto stopped = [&](const FailureReport& report, int i, int pagesOfFile) {
            msgBox(report.text(QStringLiteral("导入页失败！文件=") + files[i]) + u'\n' +
                       keptByPageImport(i, int(files.size()), pagesOfFile),
                   MsgButtons::Ok, MsgIcon::None, QStringLiteral("提醒"));
        };
        ScanView1->ClearAll();
        bool firstIn = false;
        {
            FailureReport report;
            firstIn = ScanView1->ImportDocumentEX(files.first(), docName);
            if (!firstIn) stopped(report, 0, 0);
        }
        lstView_ItemClick();
        for (int i = 1; firstIn && i < files.size(); ++i) {
            FailureReport report;
            const int pagesBefore = ScanView1->PageCount();
            if (!ScanView1->AppendPageFromFileEx(files[i])) {
                stopped(report, i, ScanView1->PageCount() - pagesBefore);
                break;
            }
        }
        ShowStatus(QString());
    } catch (const std::exception& e) {
        ShowStatus(QString());
        msgBox(QStringLiteral("导入页出错 [错误-") + QString::fromUtf8(e.what()) + u']', MsgButtons::Ok, MsgIcon::None,
               QStringLiteral("提醒"));
    }
}

}  // namespace kavo
