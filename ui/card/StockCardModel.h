#pragma once

#include "CardLines.h"

#include <QAbstractTableModel>
#include <vector>

namespace apteka::ui {

// The lines of a stock card as a read-only table: one row per entry, and marks where the
// balance moved outside the program set apart in italics and another colour.
class StockCardModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Number, Time, Operation, Quantity, Before, After, User, Workstation, Columns };

    using QAbstractTableModel::QAbstractTableModel;

    void setLines(std::vector<CardLine> lines);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<CardLine> lines_;
};

// A quantity with its sign: "+5", "-3", "0".
QString signedQuantity(qint64 quantity);

} // namespace apteka::ui
