#pragma once

#include "data/engine/rows/RowStore.h"
#include "ui/print/StockList.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace apteka::tools {

// The medicines list of a store room as the main window shows it: in the order of one of the
// medicines table's named indexes, cut to the prices below a threshold, with the category,
// balance and shelf looked up as the program does (the first record with the key).
class PrintList {
public:
    // Reads the three tables of a place; raises Error when one cannot be read or lacks a field.
    explicit PrintList(const QString& place);

    // The medicines table's index names, as the window's order box offers them.
    const QStringList& indexNames() const { return indexNames_; }

    // The list in the order of the index `order` (one of indexNames()) and cut to `below`.
    std::vector<print::StockListEntry> entries(const QString& order,
                                               std::optional<double> below) const;

private:
    engine::RowStore medicines_;
    engine::RowStore categories_;
    engine::RowStore stock_;
    struct Columns {
        int name1, name2, name3, price, medicineId, categoryId;
        int categoryKey, categoryName;
        int stockKey, balance, shelf;
    } columns_;
    QStringList indexNames_;
    std::vector<std::vector<int>> indexColumns_; // per named index: its medicine columns
    std::vector<int> categoryOf_;                // per medicine slot: category slot, or -1
    std::vector<int> stockOf_;                   // per medicine slot: stock slot, or -1
};

} // namespace apteka::tools
