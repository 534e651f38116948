#pragma once
// Keeps the export away from what it must never touch: an output folder that
// is, holds or lies inside the batch tree, or is the program folder itself, is
// refused; and after a failed batch only the files and folders that the run
// wrote into the batch's output folder are removed.
#include <QHash>
#include <QSet>
#include <QString>
#include <utility>

namespace kavo::orvend {

// True when the output root may be used: it is not the program folder and
// neither holds nor lies inside the batch tree (links resolved).
bool isSafeOutputRoot(const QString& savePath);

// What a folder held before a batch was exported into it. removeWritten()
// then deletes every file under it that was made or replaced since (every
// output file is written as a new file and renamed into place, so one that
// keeps its identity was not written) and every folder made since that is
// empty afterwards. Links are never followed.
class OutputSnapshot {
public:
    explicit OutputSnapshot(const QString& folder);
    void removeWritten() const;

private:
    QString folder_;
    QSet<QString> folders_;                                         // folders that existed
    QHash<QString, std::pair<unsigned long long, unsigned long long>> files_;  // path -> (device, inode)
};

}  // namespace kavo::orvend
