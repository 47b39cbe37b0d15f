#include "data/dataset/KeptRows.h"

#include "data/dataset/Database.h"

#include <utility>

namespace apteka::dataset {

void KeptRows::keep(Rows rows, const Database* database, const QString& fileName) {
    rows_.reset();
    // Rows already stale (or a server's whose writes nobody counts) are not worth keeping, nor
    // their connection.
    if (!rows.Stored || !database || !database->Connected() || rows.Stored->changedSinceRead())
        return;
    rows_ = std::move(rows);
    owner_ = database;
    location_ = database->storage().location();
    fileName_ = fileName;
}

std::optional<KeptRows::Rows> KeptRows::take(const Database* database, const QString& fileName) {
    std::optional<Rows> rows = std::exchange(rows_, std::nullopt);
    if (!rows || !database || !database->Connected() || owner_ != database ||
        fileName_ != fileName || location_ != database->storage().location() ||
        rows->Stored->changedSinceRead())
        return std::nullopt;
    return rows;
}

} // namespace apteka::dataset
