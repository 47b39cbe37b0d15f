#include "tools/PrintList.h"

#include "data/engine/OpenStorage.h"
#include "data/engine/rows/RowOrder.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"

#include <QHash>
#include <QLocale>

namespace apteka::tools {

namespace {

struct Table {
    std::unique_ptr<engine::StoredTable> file;

    int column(const QString& name) const {
        const int index = file->schema().fieldIndex(name);
        if (index < 0)
            throw Error(QStringLiteral("%1 has no field '%2'").arg(file->label(), name));
        return index;
    }
};

// The first in rowid order is the first in the stable order of an index on the key.
std::vector<int> firstOfKey(const engine::RowStore& from, int keyColumn, const engine::RowStore& to,
                            int toColumn) {
    QHash<int, int> first;
    const engine::Column& key = from.column(keyColumn);
    for (int slot = 0; slot < from.slotCount(); ++slot)
        if (from.isLive(slot) && !key.isNull(slot))
            first.insert(key.integer(slot), first.value(key.integer(slot), slot));
    std::vector<int> found(static_cast<size_t>(to.slotCount()), -1);
    const engine::Column& mine = to.column(toColumn);
    for (int slot = 0; slot < to.slotCount(); ++slot)
        if (!mine.isNull(slot))
            found[static_cast<size_t>(slot)] = first.value(mine.integer(slot), -1);
    return found;
}

QString text(const engine::RowStore& store, int column, int slot) {
    if (slot < 0 || store.column(column).isNull(slot))
        return QString();
    const std::string_view bytes = store.column(column).text(slot);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

PrintList::PrintList(const QString& place) {
    const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
    const Table medicines{storage->openTable(schema::medicinesFileName())};
    const Table categories{storage->openTable(schema::categoriesFileName())};
    const Table stock{storage->openTable(schema::stockFileName())};
    columns_ = {medicines.column(QStringLiteral("Nazvan1")),
                medicines.column(QStringLiteral("Nazvan2")),
                medicines.column(QStringLiteral("Nazvan3")),
                medicines.column(QStringLiteral("Cena")),
                medicines.column(QStringLiteral("Lek_id")),
                medicines.column(QStringLiteral("Id_kategor")),
                categories.column(QStringLiteral("Id_kategor")),
                categories.column(QStringLiteral("Kategor")),
                stock.column(QStringLiteral("Lek_id")),
                stock.column(QStringLiteral("Ostatok")),
                stock.column(QStringLiteral("Stellaj"))};
    for (const engine::IndexDef& index : medicines.file->schema().indexes) {
        if (index.name.isEmpty())
            continue;
        indexNames_ << index.name;
        std::vector<int>& columns = indexColumns_.emplace_back();
        for (const QString& field : index.fields)
            columns.push_back(medicines.column(field));
    }
    medicines_ = medicines.file->readAll();
    categories_ = categories.file->readAll();
    stock_ = stock.file->readAll();
    categoryOf_ = firstOfKey(categories_, columns_.categoryKey, medicines_, columns_.categoryId);
    stockOf_ = firstOfKey(stock_, columns_.stockKey, medicines_, columns_.medicineId);
}

std::vector<print::StockListEntry> PrintList::entries(const QString& order,
                                                      std::optional<double> below) const {
    const qsizetype index = indexNames_.indexOf(order);
    const engine::Column& price = medicines_.column(columns_.price);
    std::vector<int> shown;
    for (int slot = 0; slot < medicines_.slotCount(); ++slot)
        if (medicines_.isLive(slot) &&
            (!below || (!price.isNull(slot) && price.real(slot) < *below)))
            shown.push_back(slot);
    if (index >= 0)
        shown = engine::RowOrder(medicines_, indexColumns_[static_cast<size_t>(index)])
                    .sorted(std::move(shown));
    const QLocale locale;
    const engine::Column& balance = stock_.column(columns_.balance);
    std::vector<print::StockListEntry> list;
    list.reserve(shown.size());
    for (const int slot : shown) {
        const int category = categoryOf_[static_cast<size_t>(slot)];
        const int stock = stockOf_[static_cast<size_t>(slot)];
        print::StockListEntry& entry = list.emplace_back();
        entry.name1 = text(medicines_, columns_.name1, slot);
        entry.name2 = text(medicines_, columns_.name2, slot);
        entry.name3 = text(medicines_, columns_.name3, slot);
        entry.category = text(categories_, columns_.categoryName, category);
        if (!price.isNull(slot))
            entry.price = locale.toCurrencyString(price.real(slot));
        if (stock >= 0 && !balance.isNull(stock))
            entry.balance = balance.integer(stock);
        entry.shelf = text(stock_, columns_.shelf, stock);
    }
    return list;
}

} // namespace apteka::tools
