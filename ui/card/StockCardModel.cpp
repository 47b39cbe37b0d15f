#include "StockCardModel.h"

#include <QBrush>
#include <QFont>

namespace apteka::ui {

void StockCardModel::setLines(std::vector<print::CardLine> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

int StockCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

int StockCardModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : print::kCardColumns;
}

QVariant StockCardModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const print::CardLine& line = lines_[size_t(index.row())];
    const auto column = static_cast<Column>(index.column());
    const bool mark = line.kind == print::CardLine::Kind::ChangedOutside;
    switch (role) {
    case Qt::DisplayRole:
        return print::cardText(line, column);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue((print::isCardNumber(column) ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    case Qt::FontRole:
        if (mark) {
            // Only the slant: the rest comes from the view's font.
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        return mark ? QVariant(QBrush(Qt::darkRed)) : QVariant();
    default:
        return {};
    }
}

QVariant StockCardModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= print::kCardColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    return print::cardColumnTitle(static_cast<Column>(section));
}

Qt::ItemFlags StockCardModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace apteka::ui
