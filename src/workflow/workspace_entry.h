#pragma once
// One catalogue entry as the scanning workspace lists it: its name, which is
// also its document's name, and its catalogue page count as text.
#include <QString>
#include <vector>

namespace kavo {

struct WorkspaceEntry {
    QString name;
    QString pageCountText;
};
using WorkspaceEntries = std::vector<WorkspaceEntry>;

// The entry's catalogue page count: the text's leading number rounded to a
// whole number (halves to the even neighbour); 0 when the text has none.
int EntryPageCount(const WorkspaceEntry& entry);

}  // namespace kavo
