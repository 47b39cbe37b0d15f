#include "data/engine/postgres/PostgresTable.h"

#include "data/engine/postgres/PgCopyRows.h"
#include "data/engine/postgres/PgJournal.h"
#include "data/engine/postgres/PgLayout.h"
#include "data/engine/postgres/PgPartedCopy.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PgValues.h"
#include "data/errors/Errors.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <limits>

namespace apteka::engine {

using pg::CopyRows;
using pg::Params;
using pg::quoted;
using pg::Transaction;

namespace {

constexpr qint64 kNoNumber = std::numeric_limits<qint64>::min();
// A reading of more rows than this is made in parts on as many connections at once (the
// server makes a part's rows in a process of its own), up to kMostParts of them.
constexpr qint64 kRowsPerPart = 25'000;
constexpr qint64 kMostParts = 4;

// The column types each group reads through its cast.
bool fitsGroup(TypeGroup group, const QString& type) {
    static const QSet<QString> integers{QStringLiteral("smallint"), QStringLiteral("integer"),
                                        QStringLiteral("bigint"), QStringLiteral("numeric")};
    static const QSet<QString> reals{QStringLiteral("real"),    QStringLiteral("double precision"),
                                     QStringLiteral("numeric"), QStringLiteral("smallint"),
                                     QStringLiteral("integer"), QStringLiteral("bigint")};
    switch (group) {
    case TypeGroup::Integer:
        return integers.contains(type);
    case TypeGroup::Float:
        return reals.contains(type);
    case TypeGroup::Text:
        return type == QLatin1String("text") || type == QLatin1String("character varying") ||
               type == QLatin1String("character");
    }
    return false;
}

// FNV-1a: the same on every workstation, unlike qHash.
uint32_t stableHash(const QByteArray& bytes) {
    uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return hash;
}

QString placeholders(int first, int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i) {
        marks << QStringLiteral("$%1").arg(first + i);
    }
    return marks.join(QStringLiteral(", "));
}

// What opening a table finds: its object id, its description and how its columns are read.
struct Description {
    qint64 oid = 0;
    TableSchema schema;
    std::vector<pg::Wire> wires;
};

// Reading the description: what fails here is mostly a database that is not ours.
class DescriptionReader {
public:
    DescriptionReader(pg::Session& session, const QString& table)
        : session_(session), table_(table), label_(pg::tableLabel(table, session.uri())) {}

    // The table's description, checked against its columns.
    Description read() {
        const pg::Result found =
            session_.exec(QStringLiteral("SELECT c.oid::int8, c.relkind FROM pg_catalog.pg_class c "
                                         "WHERE c.oid = to_regclass(quote_ident($1))"),
                          Params().add(table_));
        if (found.rows() == 0 ||
            (found.text(0, 1) != QLatin1String("r") && found.text(0, 1) != QLatin1String("p"))) {
            throw FileError(QStringLiteral("Table %1 does not exist").arg(label_));
        }
        const pg::Result described =
            session_.exec(QStringLiteral("SELECT to_regclass('apteka_fields') IS NOT NULL AND "
                                         "to_regclass('apteka_indexes') IS NOT NULL"));
        if (!described.flag(0, 0)) {
            notOurs(QStringLiteral("the database holds no description of its fields and indexes"));
        }
        Description description;
        description.oid = found.number(0, 0);
        description.schema.tableName = table_;
        readFields(&description.schema);
        readIndexes(&description.schema);
        description.wires = checkColumns(description.schema, description.oid);
        return description;
    }

private:
    [[noreturn]] void notOurs(const QString& reason) const {
        throw FileError(QStringLiteral("%1 is not a table of ours: %2").arg(label_, reason));
    }

    void readFields(TableSchema* schema) const {
        const pg::Result fields =
            session_.exec(QStringLiteral("SELECT name, type, size, required FROM apteka_fields "
                                         "WHERE table_name = $1 ORDER BY position"),
                          Params().add(table_));
        for (int row = 0; row < fields.rows(); ++row) {
            FieldDef field;
            field.name = fields.text(row, 0);
            if (field.name.isEmpty() || !fieldTypeFromName(fields.text(row, 1), &field.type) ||
                schema->fieldIndex(field.name) >= 0) {
                notOurs(QStringLiteral("its field list is damaged at field '%1'").arg(field.name));
            }
            field.size = static_cast<int>(fields.number(row, 2));
            field.required = fields.flag(row, 3);
            schema->fields.push_back(field);
        }
        if (schema->fields.empty()) {
            notOurs(QStringLiteral("it has no description of its fields"));
        }
    }

    void readIndexes(TableSchema* schema) const {
        const pg::Result indexes = session_.exec(
            QStringLiteral("SELECT name, fields, is_unique, is_primary FROM apteka_indexes "
                           "WHERE table_name = $1 ORDER BY position"),
            Params().add(table_));
        for (int row = 0; row < indexes.rows(); ++row) {
            IndexDef index;
            index.name = indexes.text(row, 0);
            index.fields = indexes.text(row, 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            index.unique = indexes.flag(row, 2);
            index.primary = indexes.flag(row, 3);
            for (QString& name : index.fields) {
                const int at = schema->fieldIndex(name);
                if (at < 0) {
                    notOurs(QStringLiteral("an index names the unknown field '%1'").arg(name));
                }
                name = schema->fields[at].name;
            }
            if (index.fields.isEmpty()) {
                notOurs(QStringLiteral("its index list is damaged at index '%1'").arg(index.name));
            }
            schema->indexes.push_back(index);
        }
    }

    std::vector<pg::Wire> checkColumns(const TableSchema& schema, qint64 oid) const {
        const pg::Result columns = session_.exec(
            QStringLiteral(
                "SELECT attname, format_type(atttypid, NULL) FROM pg_catalog.pg_attribute "
                "WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped"),
            Params().add(oid));
        QMap<QString, QString> types;
        for (int row = 0; row < columns.rows(); ++row) {
            types.insert(columns.text(row, 0), columns.text(row, 1));
        }
        if (types.value(pg::rowidColumn()) != QLatin1String("bigint")) {
            notOurs(QStringLiteral("it has no row id column %1").arg(pg::rowidColumn()));
        }
        std::vector<pg::Wire> wires;
        for (const FieldDef& field : schema.fields) {
            if (!types.contains(field.name)) {
                notOurs(QStringLiteral("the field '%1' is missing from its table").arg(field.name));
            }
            if (!fitsGroup(typeGroup(field.type), types.value(field.name))) {
                notOurs(QStringLiteral("the field '%1' of type %2 is a column of type %3")
                            .arg(field.name, fieldTypeName(field.type), types.value(field.name)));
            }
            wires.push_back(pg::wireFor(typeGroup(field.type), types.value(field.name)));
        }
        return wires;
    }

    pg::Session& session_;
    const QString& table_;
    QString label_;
};

} // namespace

PostgresTable::PostgresTable(std::shared_ptr<pg::Session> session, TableSchema schema,
                             std::vector<pg::Wire> wires, qint64 oid, bool countersKept,
                             QString shape)
    : session_(std::move(session)), schema_(std::move(schema)), oid_(oid),
      // Object ids are unsigned 32-bit numbers; the lock functions take signed ones.
      key_(static_cast<int32_t>(static_cast<uint32_t>(oid))), table_(quoted(schema_.tableName)),
      countersKept_(countersKept), describedShape_(std::move(shape)) {
    QStringList columns;
    for (const FieldDef& field : schema_.fields) {
        columns << quoted(field.name);
    }
    columns_ = columns.join(QStringLiteral(", "));
    describeColumns(std::move(wires));
}

void PostgresTable::describeColumns(std::vector<pg::Wire> wires) const {
    wires_ = std::move(wires);
    QStringList selected{pg::rowidColumn()};
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        selected << pg::selectExpression(schema_.fields[i], wires_[i]);
    }
    selectList_ = selected.join(QStringLiteral(", "));
}

void PostgresTable::describeAgain(const QString& shape) const {
    const Description now = DescriptionReader(*session_, schema_.tableName).read();
    const auto sameField = [](const FieldDef& a, const FieldDef& b) {
        return a.name == b.name && a.type == b.type;
    };
    if (now.oid != oid_ || !std::equal(now.schema.fields.begin(), now.schema.fields.end(),
                                       schema_.fields.begin(), schema_.fields.end(), sameField)) {
        throw FileError(
            QStringLiteral("Table %1 was made anew since it was opened: close it and open it again")
                .arg(label()));
    }
    describeColumns(now.wires);
    describedShape_ = shape;
}

PostgresTable::~PostgresTable() {
    for (const qint64 rowid : std::set<qint64>(locked_)) {
        try {
            release(rowid);
        } catch (const Error&) {
            // Gone with the connection at the latest.
        }
    }
}

std::unique_ptr<PostgresTable> PostgresTable::open(std::shared_ptr<pg::Session> session,
                                                   const QString& fileName) {
    const QString table = tableNameForFile(fileName);
    session->ensureConnected();
    Description description;
    bool countersKept = false;
    QString shape;
    try {
        countersKept = pg::ChangeCounter::kept(*session);
        // Taken before the description: a change between the two shows at the first reading.
        shape = pg::ChangeCounter::stamp(*session, table, countersKept).shape;
        description = DescriptionReader(*session, table).read();
    } catch (const pg::ServerError& error) {
        throw FileError(QStringLiteral("Cannot read table %1: %2")
                            .arg(pg::tableLabel(table, session->uri()), error.message()));
    }
    return std::unique_ptr<PostgresTable>(
        new PostgresTable(std::move(session), std::move(description.schema),
                          std::move(description.wires), description.oid, countersKept, shape));
}

Params PostgresTable::rowParams(const std::vector<QVariant>& values) const {
    Params params;
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        params.add(pg::parameterValue(schema_.fields[i], values[i]));
    }
    return params;
}

QString PostgresTable::label() const {
    return pg::tableLabel(schema_.tableName, session_->uri());
}

void PostgresTable::checkCount(const std::vector<QVariant>& values) const {
    if (values.size() != schema_.fields.size()) {
        throw DatabaseError(QStringLiteral("Table %1 has %2 fields, %3 values given")
                                .arg(label())
                                .arg(schema_.fields.size())
                                .arg(values.size()));
    }
}

RowStore PostgresTable::readAll() const {
    return readRows(Misfits::ReadAsEmpty);
}

RowStore PostgresTable::readAllExactly() const {
    return readRows(Misfits::Refused);
}

RowStore PostgresTable::readRows(Misfits misfits) const {
    return run(Access::Read, [&] {
        readStamp_.reset();
        // The stamp and the rows as of one moment.
        Transaction snapshot(*session_, Transaction::Kind::Snapshot);
        pg::TableStamp stamp =
            pg::ChangeCounter::stamp(*session_, schema_.tableName, countersKept_);
        if (stamp.shape != describedShape_) {
            describeAgain(stamp.shape);
        }
        RowStore store(schema_);
        // Room for every row at once when the server knows about how many there are.
        if (stamp.estimatedRows > 0) {
            store.reserve(static_cast<size_t>(stamp.estimatedRows + stamp.estimatedRows / 16));
        }
        const QString label = this->label();
        const CopyRows::Check check =
            misfits == Misfits::Refused
                ? CopyRows::Check([&](qint64 rowid, size_t field, const char* data, int length) {
                      refuseMisfit(rowid, field, data, length);
                  })
                : CopyRows::Check();
        // Each part is read into a store of its own, by a reader of its own (the stream of
        // each begins with a header); the stores follow the first in part order.
        const std::vector<QString> copies = partCopies(stamp.estimatedRows, snapshot.outermost());
        std::vector<std::unique_ptr<CopyRows>> readers(copies.size());
        std::vector<RowStore> partStores(copies.size() - 1);
        pg::copyInParts(*session_, copies, [&](size_t part) -> pg::PartSink {
            RowStore* target = &store;
            if (part > 0) {
                partStores[part - 1] = RowStore(schema_);
                target = &partStores[part - 1];
                target->reserve(size_t(std::max<qint64>(stamp.estimatedRows, 0)) / copies.size());
            }
            readers[part] = std::make_unique<CopyRows>(*target, schema_, wires_, label, check);
            CopyRows* reader = readers[part].get();
            return [reader](const char* data, int length) { reader->take(data, length); };
        });
        for (const RowStore& part : partStores) {
            store.appendAll(part);
        }
        snapshot.commit();
        if (snapshot.outermost()) {
            readStamp_ = std::move(stamp);
        }
        return store;
    });
}

std::vector<QString> PostgresTable::partCopies(qint64 estimatedRows, bool outermost) const {
    const QString copy = QStringLiteral("COPY (SELECT %1 FROM %2%3 ORDER BY %4) TO STDOUT "
                                        "(FORMAT binary)");
    const qint64 parts = std::min<qint64>(kMostParts, 1 + estimatedRows / kRowsPerPart);
    // Helpers see the snapshot of an outermost transaction only.
    if (parts < 2 || !outermost) {
        return {copy.arg(selectList_, table_, QString(), pg::rowidColumn())};
    }
    const pg::Result bounds = session_->exec(
        QStringLiteral("SELECT min(%1), max(%1) FROM %2").arg(pg::rowidColumn(), table_));
    if (bounds.isNull(0, 0)) {
        return {copy.arg(selectList_, table_, QString(), pg::rowidColumn())};
    }
    const qint64 first = bounds.number(0, 0);
    const qint64 span = bounds.number(0, 1) - first + 1;
    // The first part takes every row below its end, the last every row from its start: no
    // row is left out, whatever the bounds.
    std::vector<QString> copies;
    for (qint64 part = 0; part < parts; ++part) {
        QStringList conditions;
        if (part > 0) {
            conditions << QStringLiteral("%1 >= %2")
                              .arg(pg::rowidColumn())
                              .arg(first + span / parts * part);
        }
        if (part + 1 < parts) {
            conditions << QStringLiteral("%1 < %2")
                              .arg(pg::rowidColumn())
                              .arg(first + span / parts * (part + 1));
        }
        copies.push_back(
            copy.arg(selectList_, table_,
                     QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
                     pg::rowidColumn()));
    }
    return copies;
}

bool PostgresTable::changedSinceRead() const {
    if (!readStamp_ || !readStamp_->counted) {
        return true;
    }
    try {
        session_->ensureConnected();
        return !(pg::ChangeCounter::stamp(*session_, schema_.tableName, countersKept_) ==
                 *readStamp_);
    } catch (const Error&) {
        return true;
    }
}

std::optional<pg::TableStamp>
PostgresTable::stampAfterWrite(const std::optional<pg::TableStamp>& before) const {
    if (!before) {
        return std::nullopt;
    }
    return pg::ChangeCounter::afterOwnWrite(*session_, schema_.tableName, *before);
}

std::optional<std::vector<QVariant>> PostgresTable::selectRow(qint64 rowid, bool forUpdate,
                                                              Misfits misfits) const {
    const pg::Result row =
        session_->exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = $1%4")
                           .arg(selectList_, table_, pg::rowidColumn(),
                                forUpdate ? QStringLiteral(" FOR UPDATE") : QString()),
                       Params().add(rowid), true);
    if (row.rows() == 0) {
        return std::nullopt;
    }
    std::vector<QVariant> values;
    values.reserve(schema_.fields.size());
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        const int length = row.isNull(0, column) ? -1 : row.length(0, column);
        if (misfits == Misfits::Refused) {
            refuseMisfit(rowid, i, row.data(0, column), length);
        }
        values.push_back(pg::binaryValue(typeGroup(schema_.fields[i].type), wires_[i],
                                         row.data(0, column), length));
    }
    return values;
}

void PostgresTable::refuseMisfit(qint64 rowid, size_t field, const char* data, int length) const {
    const FieldDef& def = schema_.fields[field];
    QString shown;
    const QString reason = pg::misfit(typeGroup(def.type), wires_[field], data, length, &shown);
    if (!reason.isEmpty()) {
        throw DatabaseError(QStringLiteral("Table %1: field '%2' of row %3 holds %4, which %5")
                                .arg(label(), def.name, QString::number(rowid), shown, reason));
    }
}

std::optional<std::vector<QVariant>> PostgresTable::readRow(qint64 rowid) const {
    return run(Access::Read, [&] {
        session_->ensureConnected();
        return selectRow(rowid, false, Misfits::Refused);
    });
}

// Inside the write's transaction, the row locked until it ends.
void PostgresTable::checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const {
    checkCount(expected);
    // As the rows were read for browsing: a value the program cannot hold is empty there.
    const std::optional<std::vector<QVariant>> stored =
        selectRow(rowid, true, Misfits::ReadAsEmpty);
    if (!stored) {
        throw RecordConflict(
            QStringLiteral("Record deleted by another user in table %1").arg(label()));
    }
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        if (!pg::sameValue(typeGroup(schema_.fields[i].type), (*stored)[i], expected[i])) {
            throw RecordConflict(
                QStringLiteral("Record changed by another user in table %1").arg(label()));
        }
    }
}

void PostgresTable::updateRow(qint64 rowid, const std::vector<QVariant>& expected,
                              const std::vector<QVariant>& values) {
    checkCount(values);
    checkCount(expected);
    // A field the edit left alone keeps what another program stored, also where the program
    // reads it as something else (a misfit, a numeric's scale).
    Params params;
    QStringList assignments;
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        const FieldDef& field = schema_.fields[i];
        if (!pg::sameValue(typeGroup(field.type), values[i], expected[i])) {
            params.add(pg::parameterValue(field, values[i]));
            assignments << QStringLiteral("%1 = $%2").arg(quoted(field.name)).arg(params.count());
        }
    }
    // A post writes the row also when nothing in it changed.
    if (assignments.isEmpty()) {
        const QString first = quoted(schema_.fields.front().name);
        assignments << first + QStringLiteral(" = ") + first;
    }
    params.add(rowid);
    const std::optional<JournalEntry> entry = std::exchange(attached_, std::nullopt);
    const std::optional<pg::TableStamp> before = std::exchange(readStamp_, std::nullopt);
    booked(
        entry,
        [&] {
            Transaction transaction(*session_);
            checkUnchanged(rowid, expected);
            session_->exec(
                QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4")
                    .arg(table_, assignments.join(QStringLiteral(", ")), pg::rowidColumn())
                    .arg(params.count()),
                params);
            appendEntry(entry);
            std::optional<pg::TableStamp> after = stampAfterWrite(before);
            transaction.commit();
            readStamp_ = std::move(after);
            return qint64(0);
        },
        [] { return qint64(0); });
}

qint64 PostgresTable::insert(const std::vector<QVariant>& values) const {
    const int count = static_cast<int>(schema_.fields.size());
    return session_
        ->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                   .arg(table_, columns_, placeholders(1, count), pg::rowidColumn()),
               rowParams(values))
        .number(0, 0);
}

qint64 PostgresTable::insertRow(const std::vector<QVariant>& values) {
    checkCount(values);
    const std::optional<JournalEntry> entry = std::exchange(attached_, std::nullopt);
    const std::optional<pg::TableStamp> before = std::exchange(readStamp_, std::nullopt);
    return booked(
        entry,
        [&] {
            Transaction transaction(*session_);
            const qint64 rowid = insert(values);
            appendEntry(entry);
            std::optional<pg::TableStamp> after = stampAfterWrite(before);
            transaction.commit();
            readStamp_ = std::move(after);
            return rowid;
        },
        [&] { return rowHolding(values); });
}

void PostgresTable::insertRows(const std::vector<std::vector<QVariant>>& rows) {
    for (const std::vector<QVariant>& values : rows) {
        checkCount(values);
    }
    const std::optional<pg::TableStamp> before = std::exchange(readStamp_, std::nullopt);
    run(Access::Write, [&] {
        Transaction transaction(*session_);
        pg::copyRows(*session_, schema_, rows.size(), [&](size_t i) { return rows[i]; });
        std::optional<pg::TableStamp> after = stampAfterWrite(before);
        transaction.commit();
        readStamp_ = std::move(after);
    });
}

void PostgresTable::deleteRow(qint64 rowid, const std::vector<QVariant>& expected) {
    const std::optional<pg::TableStamp> before = std::exchange(readStamp_, std::nullopt);
    run(Access::Write, [&] {
        Transaction transaction(*session_);
        checkUnchanged(rowid, expected);
        session_->exec(
            QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(table_, pg::rowidColumn()),
            Params().add(rowid));
        std::optional<pg::TableStamp> after = stampAfterWrite(before);
        transaction.commit();
        readStamp_ = std::move(after);
    });
}

qint64 PostgresTable::transactionLockKey(const QByteArray& thing) const {
    return static_cast<qint64>((static_cast<uint64_t>(static_cast<uint32_t>(key_)) << 32) |
                               stableHash(thing));
}

qint64 PostgresTable::insertFirstOfKey(const std::vector<QVariant>& values,
                                       const std::vector<int>& keyColumns) {
    checkCount(values);
    QStringList conditions;
    Params keyParams;
    QByteArray keyText;
    for (const int column : keyColumns) {
        const FieldDef& field = schema_.fields[column];
        const std::optional<QByteArray> value = pg::parameterValue(field, values[column]);
        keyText += (value ? *value : QByteArray("\\N")) + '\0';
        if (value) {
            keyParams.add(value);
            conditions << QStringLiteral("%1 = $%2").arg(quoted(field.name)).arg(keyParams.count());
        } else {
            conditions << quoted(field.name) + QStringLiteral(" IS NULL");
        }
    }
    const std::optional<JournalEntry> entry = std::exchange(attached_, std::nullopt);
    const std::optional<pg::TableStamp> before = std::exchange(readStamp_, std::nullopt);
    return booked(
        entry,
        [&] {
            Transaction transaction(*session_);
            // Two programs adding the first row of a key wait for each other here.
            session_->exec(QStringLiteral("SELECT pg_advisory_xact_lock($1)"),
                           Params().add(transactionLockKey("key:" + keyText)));
            if (session_
                    ->exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1")
                               .arg(table_, conditions.join(QStringLiteral(" AND "))),
                           keyParams)
                    .rows() > 0) {
                throw RecordConflict(
                    QStringLiteral("Record added by another user in table %1").arg(label()));
            }
            const qint64 rowid = insert(values);
            appendEntry(entry);
            std::optional<pg::TableStamp> after = stampAfterWrite(before);
            transaction.commit();
            readStamp_ = std::move(after);
            return rowid;
        },
        [&] { return rowHolding(values); });
}

std::pair<int32_t, int32_t> PostgresTable::lockKey(qint64 rowid) const {
    // Row ids past 32 bits share a lock with one 2^32 away: a lock refused too often, never
    // one granted twice.
    return {key_, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(rowid)))};
}

void PostgresTable::beginAction(Access access) const {
    session_->ensureConnected();
    if (access != Access::Write) {
        return;
    }
    for (const qint64 rowid : locked_) {
        if (!session_->holds(lockKey(rowid))) {
            throw DatabaseError(
                QStringLiteral("Record locked by another user in table %1").arg(label()));
        }
    }
}

bool PostgresTable::lockRecord(qint64 rowid) {
    const std::pair<int32_t, int32_t> key = lockKey(rowid);
    return run(Access::Lock, [&] {
        session_->ensureConnected();
        // Held already (taken again with a new connection, too): taken again, as a file's
        // lock is.
        if (locked_.count(rowid) != 0 && session_->holds(key)) {
            return true;
        }
        // Another table of this program may hold it on the same session, where the server
        // would grant it again.
        if (session_->holds(key)) {
            return false;
        }
        if (!session_
                 ->exec(QStringLiteral("SELECT pg_try_advisory_lock($1::int4, $2::int4)"),
                        Params().add(qint64(key.first)).add(qint64(key.second)))
                 .flag(0, 0)) {
            return false;
        }
        session_->noteHeld(key);
        locked_.insert(rowid);
        return true;
    });
}

void PostgresTable::unlockRecord(qint64 rowid) {
    release(rowid);
}

void PostgresTable::release(qint64 rowid) {
    if (locked_.erase(rowid) == 0) {
        return;
    }
    const std::pair<int32_t, int32_t> key = lockKey(rowid);
    // A connection made again since holds none of the old locks.
    if (!session_->holds(key)) {
        return;
    }
    session_->noteReleased(key);
    run(Access::Lock, [&] {
        session_->exec(QStringLiteral("SELECT pg_advisory_unlock($1::int4, $2::int4)"),
                       Params().add(qint64(key.first)).add(qint64(key.second)));
    });
}

const FieldDef& PostgresTable::integerField(const QString& fieldName) const {
    const int at = schema_.fieldIndex(fieldName);
    if (at < 0 || typeGroup(schema_.fields[at].type) != TypeGroup::Integer) {
        throw DatabaseError(
            QStringLiteral("Table %1 has no integer field '%2'").arg(label(), fieldName));
    }
    return schema_.fields[at];
}

std::optional<qint64> PostgresTable::takeNextNumber(const QString& fieldName, qint64 floor,
                                                    qint64 largest) {
    const FieldDef& field = integerField(fieldName);
    return run(Access::Write, [&]() -> std::optional<qint64> {
        Transaction transaction(*session_);
        session_->exec(QStringLiteral("SELECT pg_advisory_xact_lock($1)"),
                       Params().add(transactionLockKey("number:" + field.name.toUtf8())));
        const pg::Result recorded = session_->exec(
            QStringLiteral("SELECT highest FROM apteka_numbers WHERE table_name = $1 AND "
                           "field = $2"),
            Params().add(schema_.tableName).add(field.name));
        const pg::Result stored = session_->exec(
            QStringLiteral("SELECT max(%1)::int8 FROM %2").arg(quoted(field.name), table_));
        const qint64 next =
            std::max({recorded.rows() > 0 ? recorded.number(0, 0) : kNoNumber,
                      stored.isNull(0, 0) ? kNoNumber : stored.number(0, 0), floor}) +
            1;
        if (next > largest) {
            return std::nullopt;
        }
        session_->exec(QStringLiteral("INSERT INTO apteka_numbers VALUES ($1, $2, $3) ON CONFLICT "
                                      "(table_name, field) DO UPDATE SET highest = $3"),
                       Params().add(schema_.tableName).add(field.name).add(next));
        transaction.commit();
        return next;
    });
}

void PostgresTable::recordNumber(const QString& fieldName, qint64 number) {
    const FieldDef& field = integerField(fieldName);
    run(Access::Write, [&] {
        session_->ensureConnected();
        session_->exec(QStringLiteral("INSERT INTO apteka_numbers VALUES ($1, $2, $3) ON CONFLICT "
                                      "(table_name, field) DO UPDATE SET highest = "
                                      "greatest(apteka_numbers.highest, excluded.highest)"),
                       Params().add(schema_.tableName).add(field.name).add(number));
    });
}

std::vector<qint64> PostgresTable::integersIn(const QString& fieldName) const {
    const FieldDef& field = integerField(fieldName);
    return run(Access::Read, [&] {
        session_->ensureConnected();
        const pg::Result values =
            session_->exec(QStringLiteral("SELECT DISTINCT %1::int8 FROM %2 WHERE %1 IS NOT NULL")
                               .arg(quoted(field.name), table_));
        std::vector<qint64> numbers;
        numbers.reserve(values.rows());
        for (int row = 0; row < values.rows(); ++row) {
            numbers.push_back(values.number(row, 0));
        }
        return numbers;
    });
}

std::optional<qint64> PostgresTable::largestIn(const QString& fieldName) const {
    const FieldDef& field = integerField(fieldName);
    return run(Access::Read, [&]() -> std::optional<qint64> {
        session_->ensureConnected();
        const pg::Result largest = session_->exec(
            QStringLiteral("SELECT max(%1::int8) FROM %2").arg(quoted(field.name), table_));
        if (largest.isNull(0, 0)) {
            return std::nullopt;
        }
        return largest.number(0, 0);
    });
}

QMap<QString, qint64> PostgresTable::recordedNumbers() const {
    return run(Access::Read, [&] {
        session_->ensureConnected();
        const pg::Result recorded = session_->exec(
            QStringLiteral("SELECT field, highest FROM apteka_numbers WHERE table_name = $1"),
            Params().add(schema_.tableName));
        QMap<QString, qint64> numbers;
        for (int row = 0; row < recorded.rows(); ++row) {
            numbers.insert(recorded.text(row, 0), recorded.number(row, 1));
        }
        return numbers;
    });
}

} // namespace apteka::engine
