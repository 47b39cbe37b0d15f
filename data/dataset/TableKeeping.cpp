// What a closed table keeps for its next opening.
#include "data/dataset/Database.h"
#include "data/dataset/Table.h"
#include "data/dataset/TablePrivate.h"

namespace apteka::dataset {

void Table::keepRows() {
    kept_.reset();
    // Rows already stale (or a server's, which every opening reads anew) are not worth keeping,
    // nor their connection.
    if (stored_ && DatabaseComponent && DatabaseComponent->Connected() &&
        !stored_->changedSinceRead()) {
        kept_ = std::make_unique<KeptRows>(
            KeptRows{std::move(stored_), std::move(view_), DatabaseComponent,
                     DatabaseComponent->storage().location(), TableName});
        view_ = std::make_unique<TableView>();
    }
    dropRows();
}

bool Table::takeKeptRows() {
    // Taken or not, they go now: a fresh reading does not hold two copies.
    const std::unique_ptr<KeptRows> kept = std::move(kept_);
    if (!kept || !DatabaseComponent || !DatabaseComponent->Connected() ||
        kept->Owner != DatabaseComponent || kept->FileName != TableName ||
        kept->Location != DatabaseComponent->storage().location() ||
        kept->Stored->changedSinceRead())
        return false;
    stored_ = std::move(kept->Stored);
    view_ = std::move(kept->Rows);
    bindFields();
    bindLookups();
    const std::vector<int> columns = resolveOrder(orderKind_, order_);
    if (!view_->sorted() || view_->orderColumns() != columns)
        view_->sort(columns);
    return true;
}

} // namespace apteka::dataset
