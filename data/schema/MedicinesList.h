#pragma once

#include "data/engine/Storage.h"
#include "data/engine/rows/RowStore.h"
#include "data/schema/ListedMedicine.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace apteka::schema {

// The balance and shelf of each medicine as the detail panel shows them: those of the first
// stock record, in Lek_id order, with the medicine's key.
class MedicineStock {
public:
    // Reads the stock table; raises Error when it cannot be read or lacks a field.
    explicit MedicineStock(const engine::Storage& storage);

    // The stock of the medicine with the key `medicineId` (none: no stock) into `medicine`.
    void fill(ListedMedicine& medicine, std::optional<qint64> medicineId) const;

private:
    engine::RowStore rows_;
    int balance_ = -1;
    int shelf_ = -1;
    QHash<qint64, int> first_; // per medicine key: the slot of its first stock record
};

// The medicines list of a store room as the main window shows it: in the order of one of the
// medicines table's named indexes, cut to the prices below a threshold, the category looked up
// as the program does (the first with the key) and the stock as MedicineStock has it.
class MedicinesList {
public:
    // Reads the three tables; raises Error when one cannot be read or lacks a field.
    explicit MedicinesList(const engine::Storage& storage);

    // The medicines table's index names, as the window's order box offers them.
    const QStringList& indexNames() const { return indexNames_; }

    // The list in the order of the index named `order` (letter case aside), or as an empty
    // index name orders the window's list; cut to the prices below `below`. Raises Error for
    // an index the table does not have.
    std::vector<ListedMedicine> entries(const QString& order, std::optional<double> below) const;

private:
    std::vector<int> orderColumns(const QString& order) const;

    engine::TableSchema schema_;
    engine::RowStore medicines_;
    engine::RowStore categories_;
    MedicineStock stock_;
    struct Columns {
        int name1, name2, name3, price, medicineId, categoryId, categoryName;
    } columns_{};
    QHash<qint64, int> firstCategory_; // per category key: the slot of its first record
    QStringList indexNames_;
};

} // namespace apteka::schema
