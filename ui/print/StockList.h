#pragma once

#include "ui/print/PrintDocument.h"

#include <QDateTime>
#include <optional>

namespace apteka::print {

// One medicine as the list shows it, texts as displayed.
struct StockListEntry {
    QString name1;
    QString name2;
    QString name3;
    QString category;
    QString price;
    std::optional<qint64> balance;
    QString shelf;
};

// What the list was made of, for its header.
struct StockListSetting {
    QString storeRoom;
    QDateTime printedAt;
    QString order;
    std::optional<double> below;
};

// The medicines list as a document: the grid's columns with balance and shelf, the store
// room, time, order and filter above, the count and the sum of balances below.
PrintDocument stockListDocument(const StockListSetting& setting,
                                const std::vector<StockListEntry>& entries);

// The filter as the header says it.
QString filterInWords(std::optional<double> below);

} // namespace apteka::print
