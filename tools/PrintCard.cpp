#include "tools/PrintCard.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/JournalReport.h"

namespace apteka::tools {

namespace {

// The values of the first row, in row id order, whose Lek_id is `medicineId`: the one the
// program's lookups find.
std::optional<std::vector<QVariant>> firstOfMedicine(const engine::StoredTable& table,
                                                     qint64 medicineId) {
    const int key = table.schema().fieldIndex(QStringLiteral("Lek_id"));
    if (key < 0)
        throw Error(QStringLiteral("%1 has no field 'Lek_id'").arg(table.label()));
    const engine::RowStore rows = table.readAll();
    const engine::Column& column = rows.column(key);
    for (int slot = 0; slot < rows.slotCount(); ++slot)
        if (rows.isLive(slot) && !column.isNull(slot) && column.integer(slot) == medicineId)
            return rows.row(slot);
    return std::nullopt;
}

QVariant fieldOf(const engine::StoredTable& table, const std::vector<QVariant>& row,
                 const QString& field) {
    const int index = table.schema().fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("%1 has no field '%2'").arg(table.label(), field));
    return row[static_cast<size_t>(index)];
}

} // namespace

PrintCard readPrintCard(const QString& place, qint64 medicineId, QDate from, QDate to) {
    const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
    const std::unique_ptr<engine::StoredTable> medicines =
        storage->openTable(schema::medicinesFileName());
    const std::optional<std::vector<QVariant>> medicine = firstOfMedicine(*medicines, medicineId);
    if (!medicine)
        throw Error(QStringLiteral("no medicine with Lek_id %1 in %2")
                        .arg(medicineId)
                        .arg(medicines->label()));
    PrintCard card;
    card.name = fieldOf(*medicines, *medicine, QStringLiteral("Nazvan1")).toString();
    const std::unique_ptr<engine::StoredTable> stock = storage->openTable(schema::stockFileName());
    // A medicine without a stock record shows an empty balance, which counts as none.
    if (const auto record = firstOfMedicine(*stock, medicineId))
        card.balance = fieldOf(*stock, *record, QStringLiteral("Ostatok")).toLongLong();
    card.entries = stock->journalEntries(journalQuery(medicineId, from, to));
    return card;
}

} // namespace apteka::tools
