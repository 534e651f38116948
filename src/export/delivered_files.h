#pragma once
// The files of a batch's last deliveries, kept in the program folder
// (Delivered/<batch>): one delivery per output folder (its path, links
// resolved) and form (file name extension), each file with its identity when
// it was written and the delivery with its time. When the batch is delivered
// again into the same folder in the same form, the files of the earlier
// delivery that this one did not write again (an entry gone from the
// catalogue, pages beyond an entry's new end) no longer belong to the batch
// and go, but only those that are still exactly the files written then.
#include "export/file_identity.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kavo::orvend {

class DeliveredFiles {
public:
    explicit DeliveredFiles(const QString& batchId);

    struct Stale {
        QStringList removed;  // files of the earlier delivery removed
        QStringList kept;     // its files still there but no longer as written
        int notWrittenAgain = 0;  // files of the earlier delivery this one did not write
    };
    // The earlier delivery into folder in this form: each of its files that
    // this delivery did not write (keep) is removed when it lies under folder,
    // reached through no link, is still exactly the file written then, and no
    // later delivery of another batch names its path; the folders this leaves
    // empty below folder go too. Deliveries into other folders or in other
    // forms are left alone.
    // earlier is the record as saved() gave it before this delivery was
    // recorded.
    Stale removeStale(const QString& folder, const QString& extension, const QSet<QString>& keep,
                      const QByteArray& earlier) const;
    // Records this delivery into folder in this form (files: absolute paths
    // under folder with their identities), in place of the earlier one there.
    // With partial (a delivery that failed or was cut short half-way), the
    // earlier delivery's files that this one did not write stay recorded.
    bool record(const QString& folder, const QString& extension, const QHash<QString, FileIdentity>& files,
                bool partial) const;

    // True when some batch's record of its last deliveries names path, with
    // exactly the file that is there now (size, time and content): the file
    // is a delivery.
    static bool holdsDelivery(const QString& path);

    // The record as it stands, and the record put back as it stood.
    QByteArray saved() const;
    bool restore(const QByteArray& saved) const;

private:
    QString file_;
};

}  // namespace kavo::orvend
