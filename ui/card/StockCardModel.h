#pragma once

#include "ui/print/CardLines.h"

#include <QAbstractTableModel>
#include <vector>

namespace apteka::ui {

// The lines of a stock card as a read-only table: one row per entry, and marks where the
// balance moved outside the program set apart in italics and another colour.
class StockCardModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Column = print::CardColumn;

    using QAbstractTableModel::QAbstractTableModel;

    void setLines(std::vector<print::CardLine> lines);
    const std::vector<print::CardLine>& lines() const { return lines_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<print::CardLine> lines_;
};

} // namespace apteka::ui
