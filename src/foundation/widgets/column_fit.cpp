/*
 * Sizes a table's visible columns to the widths that the `wanted` callback asks for at the
 * viewport's width. fitColumns gives each column at least what its header and contents need. If
 * the total overflows the viewport, it takes width back only from the room above that need, in
 * proportion. keepColumnsFitted fits once and attaches a WidthWatch, owned by the list, that fits
 * again on each viewport width change.
 */
#include "foundation/widgets/column_fit.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace kavo {
namespace {

// Fits the columns again when the list's viewport changes its width.
class WidthWatch : public QObject {
public:
    WidthWatch(QTableView& list, ColumnWidths wanted) : QObject(&list), list_(&list), wanted_(std::move(wanted))
    {
        list.viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only a resize that changes the viewport's width triggers a fit; a height-only resize is
        // ignored. Returning false lets the event go on as usual.
        if (event->type() == QEvent::Resize && list_ && watched == list_->viewport() &&
            list_->viewport()->width() != width_) {
            width_ = list_->viewport()->width();
            fitColumns(*list_, wanted_);
        }
        return false;
    }

private:
    QPointer<QTableView> list_;
    ColumnWidths wanted_;
    int width_ = -1;
};

}  // namespace

void fitColumns(QTableView& list, const ColumnWidths& wanted)
{
    QHeaderView* header = list.horizontalHeader();
    const int count = header->count();
    const int room = list.viewport()->width();
    const QList<int> asked = wanted(room);
    const QAbstractItemView& view = list;  // its size hints are public there
    QList<int> widths(count, 0), spare(count, 0);
    for (int c = 0; c < count; ++c) {
        if (header->isSectionHidden(c)) continue;
        // Columns the callback gives no width get 0 from value(), so they simply take their need
        // and have nothing to spare.
        const int need = std::max(header->sectionSizeHint(c), view.sizeHintForColumn(c));
        widths[c] = std::max(asked.value(c), need);
        spare[c] = std::max(0, asked.value(c) - need);
    }
    const int allSpare = std::accumulate(spare.begin(), spare.end(), 0);
    // Only spare room can be taken back, so columns never shrink below their need. Example: widths
    // 300 and 200 with spares 100 and 50, in a 420-wide viewport, give over = min(150, 80) = 80.
    const int over = std::min(allSpare, std::accumulate(widths.begin(), widths.end(), 0) - room);
    if (over > 0) {
        int given = 0;
        for (int c = 0; c < count; ++c) {
            // Each column gives in proportion to its spare room, rounded down: 80 * 100 / 150 = 53
            // and 80 * 50 / 150 = 26, which leaves 1 for the next loop.
            const int share = int((long long)over * spare[c] / allSpare);
            widths[c] -= share;
            spare[c] -= share;
            given += share;
        }
        // What the rounding left goes from the first columns that still have some to spare.
        for (int c = 0; c < count && given < over; ++c) {
            const int rest = std::min(over - given, spare[c]);
            widths[c] -= rest;
            given += rest;
        }
    }
    for (int c = 0; c < count; ++c)
        if (!header->isSectionHidden(c)) header->resizeSection(c, widths[c]);
}

void keepColumnsFitted(QTableView& list, ColumnWidths wanted)
{
    fitColumns(list, wanted);
    new WidthWatch(list, std::move(wanted));
}

}  // namespace kavo
