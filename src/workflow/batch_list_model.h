#pragma once
// The rows of the batch list as a table model: the view asks only for the rows
// it paints, so twenty thousand batches cost no widget item each.
#include "workflow/batch_list.h"

#include <QAbstractTableModel>

namespace kavo {

class BatchListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Columns: 序号, 档案号, 卷（件）数, 总页数, 处理进度（状态）, 创建档案时间, 备注.
    enum Column { ColNumber, ColBatchID, ColJS, ColPaperNum, ColState, ColCreateDate, ColRemark, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(BatchRows rows);
    void clear() { setRows({}); }
    // Text of a cell as the list shows it.
    QString text(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

private:
    BatchRows rows_;
};

}  // namespace kavo
