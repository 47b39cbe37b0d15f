#pragma once

#include <QString>
#include <optional>

namespace apteka::schema {

// One medicine of the list with its values as stored: a null text reads empty; a null price,
// and a null balance or none for want of a stock record, are missing.
struct ListedMedicine {
    QString name1;
    QString name2;
    QString name3;
    QString category;
    std::optional<double> price;
    std::optional<qint64> balance;
    QString shelf;
};

} // namespace apteka::schema
