#include "workflow/batch_list_model.h"

namespace kavo {

void BatchListModel::setRows(std::vector<BatchRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

QString BatchListModel::text(int row, int column) const
{
    if (row < 0 || row >= int(rows_.size())) return {};
    const BatchRow& b = rows_[size_t(row)];
    switch (column) {
    case ColNumber: return QString::number(row + 1);
    case ColBatchID: return b.BatchID;
    case ColJS: return b.JS;
    case ColPaperNum: return b.PaperNum;
    case ColState: return b.BatchState;
    case ColCreateDate: return b.CreateDate;
    case ColRemark: return b.Remark;
    default: return {};
    }
}

int BatchListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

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
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(rows_.size())) return false;
    beginRemoveRows(parent, row, row + count - 1);
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    endRemoveRows();
    return true;
}

}  // namespace kavo
