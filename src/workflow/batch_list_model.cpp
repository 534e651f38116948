/*
 * Presents BatchRows as a seven-column flat table whose column 0 is the row's 1-based position and
 * whose other columns are the BatchRows columns shifted by one. setRows swaps all rows inside a
 * model reset, and removeRows deletes inside begin/endRemoveRows, so attached views stay in step.
 */
#include "workflow/batch_list_model.h"

namespace kavo {

void BatchListModel::setRows(BatchRows rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

QString BatchListModel::text(int row, int column) const
{
    if (row < 0 || row >= rows_.size()) return {};
    // Column 0 is computed, so a stored column is read at column - 1; for example column 2 (卷（件）数)
    // reads BatchRows::JS, and row 4 shows number 5.
    return column == ColNumber ? QString::number(row + 1) : rows_.text(row, column - 1);
}

int BatchListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

int BatchListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant BatchListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return text(index.row(), index.column());
}

QVariant BatchListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const headers[] = {"序号", "档案号", "卷（件）数", "总页数", "处理进度（状态）", "创建档案时间", "备注"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(headers[section]) : QVariant();
}

bool BatchListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The whole run must lie inside the list: with 6 rows, row 4 and count 2 pass, row 5 and count
    // 2 do not.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rows_.size()) return false;
    beginRemoveRows(parent, row, row + count - 1);
    // Each removal shifts the later rows up, so removing at the same index count times deletes the
    // run.
    for (int i = 0; i < count; ++i) rows_.remove(row);
    endRemoveRows();
    return true;
}

}  // namespace kavo
