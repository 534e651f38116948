#pragma once
// The export run: the committed batches, oldest first, each into the output
// folder under the naming rules, then marked as exported or given a remark.
// The window runs it; it needs no window itself.
#include "export/document_export.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kavo::imaging {
class ImageControl;
}

namespace kavo::orvend {

// The remark of a batch whose export failed.
inline const QString kRemarkFailed = QStringLiteral("成果输出失败！");

// The window's options as a run reads them.
struct ExportOptions {
    QString SavePath;
    int SaveFileType = 0;
    bool IsMutiPage = false;
    int CompressionType = 0;
    int CompressionRatios = 0;
    bool IsCreateBatchFolder = false;
    bool IsCreateDocFolder = false;
    QString renameRule;  // the rule shown in the rule list
    QString ReNameSp1;
    QString ReNameSp2;
    QString digitsText;  // the page-digit box
};

class BatchExportRun {
public:
    BatchExportRun(const ExportOptions& options, imaging::ImageControl& control);

    // Progress lines; repaint asks for the list to be drawn at once.
    std::function<void(const QString& line, bool repaint)> addLine;
    // The stop request shared with the window (停止, 退出, closing).
    bool* stopRequested = nullptr;
    // True when the window was closed: the run ends after the page in work and
    // changes no batch state.
    std::function<bool()> closing;
    // Empties the window's hidden image controls before each document.
    std::function<void()> resetImageControls;
    // Called once the run has started (the checks passed): the window
    // disables its start button.
    std::function<void()> started;

    // Pause between two attempts to reach a database that could not be read.
    int retryPauseMs = 3000;

    // The whole run. False when it did not start: no output folder, a
    // page-digit text out of range, separators or page digits that no file
    // name can hold (each reported in a box).
    bool run();

private:
    enum class Pass { Continue, End };
    Pass onePass();
    bool exportBatch(const QString& batchId, qlonglong rowKey);
    void line(const QString& text, bool repaint);
    // Waits retryPauseMs, letting window messages through; ends early on a stop.
    void pauseBeforeRetry();
    // An archive number that cannot lead a path: log line, failure line, remark.
    void failUnusableBatch(const QString& batchId, const std::function<void()>& remark);

    ExportOptions options_;
    imaging::ImageControl& control_;
    QString mask_;
    ExportRunState state_;
    bool ownStop_ = false;        // the stop request when the caller shares none
    bool databaseReported_ = false;  // the unreachable database was shown in a box
    QStringList triedRows_;  // row keys of the batches taken in this run
};

}  // namespace kavo::orvend
