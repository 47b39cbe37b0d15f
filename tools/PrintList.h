#pragma once

#include "data/schema/MedicinesList.h"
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
    const QStringList& indexNames() const { return list_.indexNames(); }

    // The list in the order of the index `order` (one of indexNames()) and cut to `below`.
    std::vector<print::StockListEntry> entries(const QString& order,
                                               std::optional<double> below) const;

private:
    schema::MedicinesList list_;
};

} // namespace apteka::tools
