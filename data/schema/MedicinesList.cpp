#include "data/schema/MedicinesList.h"

#include "data/engine/rows/RowOrder.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"

namespace apteka::schema {

namespace {

// A table of the store room with the fields its readers take from it.
struct Table {
    std::unique_ptr<engine::StoredTable> file;
    engine::TableSchema standard;

    Table(const engine::Storage& storage, const QString& fileName)
        : file(storage.openTable(fileName)), standard(*standardSchema(fileName)) {}

    // Position of a field of the standard schema, checked for its type group.
    int column(const char* field) const {
        const QString name = QString::fromLatin1(field);
        const engine::TableSchema& schema = file->schema();
        const int index = schema.fieldIndex(name);
        if (index < 0)
            throw Error(QStringLiteral("%1 has no field '%2'").arg(file->label(), name));
        const engine::FieldType wanted =
            standard.fields[static_cast<size_t>(standard.fieldIndex(name))].type;
        const engine::FieldType found = schema.fields[static_cast<size_t>(index)].type;
        if (engine::typeGroup(found) != engine::typeGroup(wanted))
            throw Error(QStringLiteral("%1: field '%2' has type %3, where %4 is wanted")
                            .arg(file->label(), name, engine::fieldTypeName(found),
                                 engine::fieldTypeName(wanted)));
        return index;
    }
};

// The first in rowid order is the first in the stable order of an index on the key.
QHash<qint64, int> firstOfKey(const engine::RowStore& store, int keyColumn) {
    QHash<qint64, int> first;
    const engine::Column& key = store.column(keyColumn);
    for (int slot = 0; slot < store.slotCount(); ++slot)
        if (store.isLive(slot) && !key.isNull(slot))
            first.insert(key.integer(slot), first.value(key.integer(slot), slot));
    return first;
}

QString text(const engine::RowStore& store, int column, int slot) {
    if (slot < 0 || store.column(column).isNull(slot))
        return QString();
    const std::string_view bytes = store.column(column).text(slot);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

MedicineStock::MedicineStock(const engine::Storage& storage) {
    const Table stock(storage, stockFileName());
    const int key = stock.column("Lek_id");
    balance_ = stock.column("Ostatok");
    shelf_ = stock.column("Stellaj");
    rows_ = stock.file->readAll();
    first_ = firstOfKey(rows_, key);
}

void MedicineStock::fill(ListedMedicine& medicine, std::optional<qint64> medicineId) const {
    const int slot = medicineId ? first_.value(*medicineId, -1) : -1;
    medicine.balance.reset();
    if (slot >= 0 && !rows_.column(balance_).isNull(slot))
        medicine.balance = rows_.column(balance_).integer(slot);
    medicine.shelf = text(rows_, shelf_, slot);
}

MedicinesList::MedicinesList(const engine::Storage& storage) : stock_(storage) {
    const Table medicines(storage, medicinesFileName());
    const Table categories(storage, categoriesFileName());
    columns_ = {medicines.column("Nazvan1"), medicines.column("Nazvan2"),
                medicines.column("Nazvan3"), medicines.column("Cena"),
                medicines.column("Lek_id"),  medicines.column("Id_kategor"),
                categories.column("Kategor")};
    schema_ = medicines.file->schema();
    for (const engine::IndexDef& index : schema_.indexes)
        if (!index.name.isEmpty())
            indexNames_ << index.name;
    medicines_ = medicines.file->readAll();
    categories_ = categories.file->readAll();
    firstCategory_ = firstOfKey(categories_, categories.column("Id_kategor"));
}

// The window's rule: an empty name orders by the primary index, or leaves the stored order.
std::vector<int> MedicinesList::orderColumns(const QString& order) const {
    for (const engine::IndexDef& index : schema_.indexes) {
        if (order.isEmpty()
                ? index.primary
                : !index.name.isEmpty() && index.name.compare(order, Qt::CaseInsensitive) == 0) {
            std::vector<int> columns;
            for (const QString& field : index.fields)
                columns.push_back(schema_.fieldIndex(field));
            return columns;
        }
    }
    if (!order.isEmpty())
        throw Error(QStringLiteral("no index '%1' on the medicines").arg(order));
    return {};
}

std::vector<ListedMedicine> MedicinesList::entries(const QString& order,
                                                   std::optional<double> below) const {
    const engine::Column& price = medicines_.column(columns_.price);
    const engine::Column& medicineId = medicines_.column(columns_.medicineId);
    const engine::Column& categoryId = medicines_.column(columns_.categoryId);
    std::vector<int> shown;
    for (int slot = 0; slot < medicines_.slotCount(); ++slot)
        if (medicines_.isLive(slot) &&
            (!below || (!price.isNull(slot) && price.real(slot) < *below)))
            shown.push_back(slot);
    shown = engine::RowOrder(medicines_, orderColumns(order)).sorted(std::move(shown));
    std::vector<ListedMedicine> list;
    list.reserve(shown.size());
    for (const int slot : shown) {
        ListedMedicine& entry = list.emplace_back();
        entry.name1 = text(medicines_, columns_.name1, slot);
        entry.name2 = text(medicines_, columns_.name2, slot);
        entry.name3 = text(medicines_, columns_.name3, slot);
        const int category =
            categoryId.isNull(slot) ? -1 : firstCategory_.value(categoryId.integer(slot), -1);
        entry.category = text(categories_, columns_.categoryName, category);
        if (!price.isNull(slot))
            entry.price = price.real(slot);
        stock_.fill(entry, medicineId.isNull(slot)
                               ? std::nullopt
                               : std::optional<qint64>(medicineId.integer(slot)));
    }
    return list;
}

} // namespace apteka::schema
