#pragma once
// Column widths of a list that read whole: each column takes the width its
// window gives it for the list's visible width, but never less than its
// header and the texts of the rows shown need. What the columns so widened
// take is given back by the columns with width to spare beyond their own
// need, in proportion to it, as far as the columns would otherwise reach past
// the list's visible width (a list too narrow for every column's need
// scrolls).
#include <QList>

#include <functional>

class QTableView;

namespace kavo {

// The width of each column for a list `width` pixels wide inside.
using ColumnWidths = std::function<QList<int>(int width)>;

void fitColumns(QTableView& list, const ColumnWidths& wanted);

// fitColumns now and again whenever the list's visible width changes.
void keepColumnsFitted(QTableView& list, ColumnWidths wanted);

}  // namespace kavo
