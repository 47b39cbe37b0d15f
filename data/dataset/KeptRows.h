#pragma once

#include "data/dataset/RecordView.h"
#include "data/engine/Storage.h"

#include <QString>
#include <memory>
#include <optional>

namespace apteka::dataset {

class Database;

// What a closed table keeps for its next opening: the stored table with its rows in their
// order. The opening takes them instead of reading every row again, when nothing changed them
// since.
class KeptRows {
public:
    struct Rows {
        std::unique_ptr<engine::StoredTable> Stored;
        std::unique_ptr<RecordView> View;
    };

    // Keeps the rows a table read from `fileName` through `database`, when they are worth
    // keeping; what was kept before goes.
    void keep(Rows rows, const Database* database, const QString& fileName);
    // The rows kept for an opening of `fileName` through `database`, when they are still what
    // is stored. Taken or not, they go now: a fresh reading does not hold two copies.
    std::optional<Rows> take(const Database* database, const QString& fileName);

private:
    std::optional<Rows> rows_;
    // Where they came from: an opening elsewhere reads its own.
    const Database* owner_ = nullptr;
    QString location_;
    QString fileName_;
};

} // namespace apteka::dataset
