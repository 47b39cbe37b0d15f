#include "tools/CsvExport.h"

#include "data/engine/OpenStorage.h"
#include "data/engine/rows/RowOrder.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/Progress.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace apteka::tools {

namespace {

using engine::TypeGroup;

// Lines go to the file in chunks between two looks at the progress line.
constexpr int kChunk = 10000;

struct Table {
    std::unique_ptr<engine::StoredTable> file;
    engine::TableSchema standard;

    // Position of a field of the standard schema, checked for its type group.
    int column(const QString& name) const {
        const engine::TableSchema& schema = file->schema();
        const int index = schema.fieldIndex(name);
        if (index < 0) {
            throw Error(QStringLiteral("%1 has no field '%2'").arg(file->label(), name));
        }
        const engine::FieldType wanted =
            standard.fields[static_cast<size_t>(standard.fieldIndex(name))].type;
        const engine::FieldType found = schema.fields[static_cast<size_t>(index)].type;
        if (engine::typeGroup(found) != engine::typeGroup(wanted)) {
            throw Error(QStringLiteral("%1: field '%2' has type %3, where %4 is wanted")
                            .arg(file->label(), name, engine::fieldTypeName(found),
                                 engine::fieldTypeName(wanted)));
        }
        return index;
    }
};

Table openTable(const engine::Storage& storage, const QString& fileName) {
    return {storage.openTable(fileName), *schema::standardSchema(fileName)};
}

// Slot of the first row for each key: the first in rowid order is the first in the
// (stable) order of an index on the key.
QHash<int, int> firstByKey(const engine::RowStore& store, int keyColumn) {
    QHash<int, int> first;
    const engine::Column& key = store.column(keyColumn);
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        if (store.isLive(slot) && !key.isNull(slot) && !first.contains(key.integer(slot))) {
            first.insert(key.integer(slot), slot);
        }
    }
    return first;
}

std::vector<int> lookUp(const engine::RowStore& store, int keyColumn,
                        const QHash<int, int>& first) {
    std::vector<int> found(static_cast<size_t>(store.slotCount()), -1);
    const engine::Column& key = store.column(keyColumn);
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        if (!key.isNull(slot)) {
            found[static_cast<size_t>(slot)] = first.value(key.integer(slot), -1);
        }
    }
    return found;
}

QString text(const engine::RowStore& store, int column, int slot) {
    if (slot < 0 || store.column(column).isNull(slot)) {
        return QString();
    }
    const std::string_view bytes = store.column(column).text(slot);
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

QStringList CsvExport::titles() {
    return {QStringLiteral("Название"),  QStringLiteral("Название-2"), QStringLiteral("Название-3"),
            QStringLiteral("Категория"), QStringLiteral("Цена"),       QStringLiteral("Остаток"),
            QStringLiteral("Стеллаж")};
}

CsvExport::CsvExport(const QString& place) {
    const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
    const Table medicines = openTable(*storage, schema::medicinesFileName());
    const Table categories = openTable(*storage, schema::categoriesFileName());
    const Table stock = openTable(*storage, schema::stockFileName());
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
    medicines_ = medicines.file->readAll();
    categories_ = categories.file->readAll();
    stock_ = stock.file->readAll();

    // Open puts the list in the order of the first named index.
    std::vector<int> sortColumns;
    for (const engine::IndexDef& index : medicines.file->schema().indexes) {
        if (!index.name.isEmpty()) {
            for (const QString& field : index.fields) {
                sortColumns.push_back(medicines.file->schema().fieldIndex(field));
            }
            break;
        }
    }
    std::vector<int> liveSlots;
    for (int slot = 0; slot < medicines_.slotCount(); ++slot) {
        if (medicines_.isLive(slot)) {
            liveSlots.push_back(slot);
        }
    }
    order_ = engine::RowOrder(medicines_, sortColumns).sorted(std::move(liveSlots));
    categoryOf_ =
        lookUp(medicines_, columns_.categoryId, firstByKey(categories_, columns_.categoryKey));
    stockOf_ = lookUp(medicines_, columns_.medicineId, firstByKey(stock_, columns_.stockKey));
}

std::optional<CsvDialect> CsvDialect::named(const QString& name) {
    if (name == QLatin1String("rfc4180")) {
        return CsvDialect{};
    }
    if (name == QLatin1String("ru")) {
        return CsvDialect{';', ','};
    }
    return std::nullopt;
}

void writeCsvFile(const QString& path, const QStringList& titles, size_t count,
                  const std::function<QByteArray(size_t)>& line, const CsvDialect& dialect,
                  Progress& progress) {
    // Unless committed, the scratch file goes and the old file stays.
    QSaveFile file(path);
    // Qt's text for a failed write is often "Unknown error"; the system's says what happened.
    const auto failed = [&] {
        const int error = errno;
        return FileError(QStringLiteral("cannot write %1: %2")
                             .arg(path, error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                                   : file.errorString()));
    };
    const auto put = [&](const QByteArray& bytes) {
        errno = 0;
        if (file.write(bytes) != bytes.size()) {
            throw failed();
        }
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        throw failed();
    }
    QByteArray chunk = "\xEF\xBB\xBF";
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (i > 0) {
            chunk += dialect.separator;
        }
        chunk += CsvExport::csvField(titles[i], dialect);
    }
    chunk += "\r\n";
    progress.start(static_cast<qint64>(count));
    for (size_t i = 0; i < count; ++i) {
        chunk += line(i);
        if ((i + 1) % kChunk == 0 || i + 1 == count) {
            put(chunk);
            chunk.clear();
            progress.advance(static_cast<qint64>((i % kChunk) + 1));
        }
    }
    put(chunk);
    errno = 0;
    // What the device still buffers fails here, not unseen inside the commit.
    if (!file.flush() || !file.commit()) {
        throw failed();
    }
}

void CsvExport::write(const QString& path, const CsvDialect& dialect, Progress& progress) const {
    writeCsvFile(
        path, titles(), order_.size(), [&](size_t i) { return line(order_[i], dialect); }, dialect,
        progress);
}

QByteArray CsvExport::line(int slot, const CsvDialect& dialect) const {
    const engine::Column& price = medicines_.column(columns_.price);
    const int category = categoryOf_[static_cast<size_t>(slot)];
    const int stock = stockOf_[static_cast<size_t>(slot)];
    const engine::Column& balance = stock_.column(columns_.balance);
    const char separator = dialect.separator;
    QByteArray out;
    out += csvField(text(medicines_, columns_.name1, slot), dialect) + separator;
    out += csvField(text(medicines_, columns_.name2, slot), dialect) + separator;
    out += csvField(text(medicines_, columns_.name3, slot), dialect) + separator;
    out += csvField(text(categories_, columns_.categoryName, category), dialect) + separator;
    if (!price.isNull(slot)) {
        out += decimal(price.real(slot), dialect).toLatin1();
    }
    out += separator;
    if (stock >= 0 && !balance.isNull(stock)) {
        out += QByteArray::number(balance.integer(stock));
    }
    out += separator;
    out += csvField(text(stock_, columns_.shelf, stock), dialect);
    out += "\r\n";
    return out;
}

QByteArray CsvExport::csvField(const QString& text, const CsvDialect& dialect) {
    QString value = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!value.isEmpty() && formulaStarts.contains(value.front())) {
        value.prepend(QLatin1Char('\''));
    }
    QByteArray bytes = value.toUtf8();
    if (bytes.contains(dialect.separator) || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes.prepend('"');
        bytes.append('"');
    }
    return bytes;
}

QString CsvExport::decimal(double value, const CsvDialect& dialect) {
    // Currency keeps four places; the file shows two unless more are in use.
    QString number = QString::number(value, 'f', 4);
    while (number.endsWith(QLatin1Char('0')) &&
           number.size() - number.indexOf(QLatin1Char('.')) > 3) {
        number.chop(1);
    }
    number.replace(QLatin1Char('.'), QLatin1Char(dialect.decimalPoint));
    return number;
}

} // namespace apteka::tools
