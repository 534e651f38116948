#pragma once
// One batch delivered into the output folder, in three phases: what a run of
// it that never came back left is taken back; its documents are written; the
// delivery is settled (recorded, the batch marked, the files of the last
// delivery that no longer belong removed), or taken back when it failed or the
// batch changed meanwhile.
#include "export/batch_export.h"
#include "export/delivered_files.h"
#include "export/delivery_record.h"
#include "export/source_guard.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <memory>

namespace kavo::orvend {

// What the run lends a batch's delivery.
struct DeliveryContext {
    const ExportOptions& options;
    const QString& mask;  // the page digits
    imaging::ImageControl& control;
    ExportRunState& state;
    std::function<void(const QString& line, bool repaint)> line;
    std::function<void()> resetImageControls;
};

class BatchDelivery {
public:
    // The batch in RootPath, its row rowKey.
    BatchDelivery(const DeliveryContext& context, const QString& batchId, qlonglong rowKey);
    ~BatchDelivery();
    BatchDelivery(const BatchDelivery&) = delete;
    BatchDelivery& operator=(const BatchDelivery&) = delete;

    // Puts back what a run of this batch that was killed left half done: the
    // batch may have changed since, and its files would stay beside what it
    // now holds.
    void takeBackLeftOver();

    enum class Written { Whole, Failed, CutShort };
    // Writes the batch's documents in name order: every one (Whole), until
    // one failed (Failed), or until the window closed (CutShort: the
    // documents written whole stay, and the batch is settled already).
    Written writeDocuments();

    // Settles the batch after writeDocuments (not CutShort): delivered whole
    // and unchanged, it is recorded, marked exported and loses the files of
    // its last delivery that no longer belong; otherwise it is taken back (as
    // far as a failure in a shared folder allows) and given its remark.
    void settle(bool whole);

private:
    struct Finishing;
    struct Document;

    void line(const QString& text, bool repaint = true) const { context_.line(text, repaint); }
    void reportKept(const QStringList& kept, const QString& why) const;
    // One document written into its folder.
    Document writeDocument(const QString& name);
    // The document before, whose file is finishing: false when it failed.
    bool finishPrevious();
    // The documents written whole stay, recorded; the rest goes.
    void keepPart();
    // The whole batch taken back: the last delivery's files back, this run's gone.
    void takeBackBatch();
    // A document that failed keeps the last delivery's files under its names.
    void failDocument(const QString& name, const QStringList& files);
    // The batch changed while it was exported: taken back, left for the next run.
    void changed();
    // Delivered whole: recorded, marked, the files that no longer belong
    // removed. False when the batch could not be marked.
    bool deliverWhole();
    // recordBefore: the record of the last deliveries before this one.
    void removeWhatNoLongerBelongs(const QByteArray& recordBefore);
    void closeRecord();

    DeliveryContext context_;
    const QString batchId_;
    const qlonglong rowKey_;
    const QString out_;        // the folder the batch's documents go into
    const QString extension_;  // the form delivered
    DeliveryRecord record_;
    const DeliveredFiles lastDelivery_;
    SourceSnapshot read_;      // the batch as it was read
    QStringList docFiles_;     // the files of the document in work, as it names them
    QSet<QString> cleaned_;    // output folders rid of killed runs' temporary files
    bool recorded_ = true;     // the record could be written so far
    bool recordOpen_ = true;
    std::unique_ptr<Finishing> finishing_;
};

}  // namespace kavo::orvend
