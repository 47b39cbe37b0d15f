#include "data/engine/sqlite/TableFile.h"

#include "data/engine/sqlite/FileJournal.h"
#include "data/engine/sqlite/PartedRead.h"
#include "data/engine/sqlite/Sqlite.h"
#include "data/engine/sqlite/TableFormat.h"
#include "data/engine/sqlite/ValueCodec.h"
#include "data/errors/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <thread>

namespace apteka::engine {

using namespace sqlite;

namespace {

QString columnList(const TableSchema& schema) {
    QStringList names;
    for (const FieldDef& field : schema.fields) {
        names << quoted(field.name);
    }
    return names.join(QStringLiteral(", "));
}

QString insertSql(const TableSchema& schema) {
    QStringList marks;
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoted(schema.tableName), columnList(schema), marks.join(QStringLiteral(", ")));
}

std::vector<size_t> allColumns(const TableSchema& schema) {
    std::vector<size_t> columns(schema.fields.size());
    std::iota(columns.begin(), columns.end(), size_t(0));
    return columns;
}

void checkCount(const TableSchema& schema, const std::vector<QVariant>& values,
                const QString& path) {
    if (values.size() != schema.fields.size()) {
        throw DatabaseError(QStringLiteral("Table file '%1' has %2 fields, %3 values given")
                                .arg(path)
                                .arg(schema.fields.size())
                                .arg(values.size()));
    }
}

// Writes one row at a time into the table, telling a duplicate key from other failures.
struct RowWriter {
    sqlite3* db;
    const TableSchema& schema;
    const QString& path;

    // Binds the values of `columns` from position 1 and, for an existing row, its rowid
    // after them, then runs the statement. `rowid` is the row being written, nullopt for a
    // new one.
    void write(Statement& statement, const std::vector<QVariant>& values,
               const std::vector<size_t>& columns, std::optional<qint64> rowid) const {
        int position = 1;
        for (const size_t column : columns) {
            bindValue(statement, position++, schema.fields[column], values[column]);
        }
        if (rowid) {
            statement.bindInteger(position, *rowid);
        }
        const int rc = statement.step();
        if (rc != SQLITE_DONE) {
            fail(rc, values, rowid);
        }
    }

private:
    [[noreturn]] void fail(int rc, const std::vector<QVariant>& values,
                           std::optional<qint64> rowid) const {
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            throw DatabaseError(
                QStringLiteral("Key violation: %1 already holds this key in table file '%2'")
                    .arg(violatedIndex(values, rowid), path));
        }
        if (isBusy(rc)) {
            throw DatabaseError(lockedMessage(path));
        }
        throw DatabaseError(
            QStringLiteral("Cannot write table file '%1': %2").arg(path, sqliteMessage(db)));
    }

    // SQLite names only the columns; the index meant is the unique one another row
    // already fills with these values.
    QString violatedIndex(const std::vector<QVariant>& values, std::optional<qint64> rowid) const {
        for (const IndexDef& index : schema.indexes) {
            if (!index.unique) {
                continue;
            }
            QStringList conditions;
            for (const QString& field : index.fields) {
                conditions << quoted(field) + QStringLiteral(" IS ?");
            }
            Statement probe(
                db,
                QStringLiteral("SELECT 1 FROM %1 WHERE %2 AND rowid IS NOT ? LIMIT 1")
                    .arg(quoted(schema.tableName), conditions.join(QStringLiteral(" AND "))),
                Failure::Database, path);
            int position = 1;
            for (const QString& field : index.fields) {
                const int at = schema.fieldIndex(field);
                bindValue(probe, position++, schema.fields[at], values[at]);
            }
            if (rowid) {
                probe.bindInteger(position, *rowid);
            }
            if (probe.step() == SQLITE_ROW) {
                return indexLabel(index);
            }
        }
        return QStringLiteral("a unique index");
    }
};

} // namespace

TableFile::TableFile(QString path, sqlite3* db) : path_(std::move(path)), db_(db), locks_(path_) {}

TableFile::~TableFile() {
    sqlite3_close_v2(db_);
}

std::unique_ptr<TableFile> TableFile::open(const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    checkPlainFile(fullPath);
    Connection db = connect(fullPath, Failure::File);
    // The memory is allocated before release() runs: a failed allocation closes the file.
    std::unique_ptr<TableFile> table(new TableFile(fullPath, db.release()));
    table->identity_ = identityOf(fullPath);
    table->loadSchema();
    return table;
}

TableFile::CommitSettings TableFile::commitSettings() const {
    CommitSettings settings;
    Statement synchronous(db_, QStringLiteral("PRAGMA synchronous"), Failure::File, path_);
    if (synchronous.step() == SQLITE_ROW) {
        settings.synchronous = static_cast<int>(synchronous.integerAt(0));
    }
    Statement journal(db_, QStringLiteral("PRAGMA journal_mode"), Failure::File, path_);
    if (journal.step() == SQLITE_ROW) {
        settings.journalMode = journal.textAt(0);
    }
    return settings;
}

void TableFile::loadSchema() {
    schema_ = readSchema(db_, path_);
}

void TableFile::create(const QString& path, const TableSchema& schema) {
    createTableFile(QFileInfo(path).absoluteFilePath(), schema);
}

RowStore TableFile::readAll() const {
    return readRows(Misfits::ReadAsEmpty);
}

RowStore TableFile::readAllExactly() const {
    return readRows(Misfits::Refused);
}

RowStore TableFile::readRows(Misfits misfits) const {
    RowStore store(schema_);
    // One snapshot: the version read with the rows is the version of those rows.
    Transaction snapshot(db_, Transaction::Kind::Read, Failure::File, path_);
    readVersion_ = -1;
    partsReadAside_ = 0;
    std::vector<RowidRange> parts{
        {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 0}};
    {
        // Its step takes the lock that keeps every part at this snapshot. The size is the one
        // of the file read, whatever the path names now.
        Statement bounds(db_,
                         QStringLiteral("SELECT (SELECT min(rowid) FROM %1), (SELECT max(rowid) "
                                        "FROM %1), (SELECT page_count * page_size FROM "
                                        "pragma_page_count(), pragma_page_size())")
                             .arg(quoted(schema_.tableName)),
                         Failure::File, path_);
        if (bounds.step() == SQLITE_ROW && !bounds.isNullAt(0)) {
            const qint64 first = bounds.integerAt(0);
            // Room for every row at once, so the columns are not copied while they grow; the
            // rowids of another program's rows may lie anywhere.
            const quint64 span = quint64(bounds.integerAt(1)) - quint64(first);
            const auto fileSize = quint64(std::max<qint64>(bounds.integerAt(2), 0));
            const size_t rows = size_t(std::min(span, fileSize / 8)) + 1;
            store.reserve(rows);
            parts = partsOf(first, span, rows);
        }
    }
    const PartedRead reading{db_, path_, schema_, [this] { return identityOf(path_) == identity_; },
                             [this, misfits](sqlite3* db, const RowidRange& part, RowStore& rows) {
                                 readPart(db, part, misfits, rows);
                             }};
    partsReadAside_ = readInParts(reading, parts, store);
    readVersion_ = dataVersion();
    writeFailed_ = false;
    return store;
}

std::vector<RowidRange> TableFile::partsOf(qint64 first, quint64 span, size_t rows) {
    static const size_t cores = std::max(1U, std::thread::hardware_concurrency());
    const size_t count = rows < kPartedRows ? 1 : std::min(kParts, cores);
    // Counted from `first` without a signed overflow; the first part takes every row below its
    // end, the last every row from its start.
    const auto startOf = [&](size_t part) { return qint64(quint64(first) + span / count * part); };
    std::vector<RowidRange> parts;
    for (size_t part = 0; part < count; ++part) {
        parts.push_back(
            {part == 0 ? std::numeric_limits<qint64>::min() : startOf(part),
             part + 1 == count ? std::numeric_limits<qint64>::max() : startOf(part + 1) - 1,
             rows / count + 1});
    }
    return parts;
}

void TableFile::readPart(sqlite3* db, const RowidRange& part, Misfits misfits,
                         RowStore& store) const {
    Statement select(db,
                     QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ? AND ?")
                         .arg(columnList(schema_), quoted(schema_.tableName)),
                     Failure::File, path_);
    select.bindInteger(1, part.first);
    select.bindInteger(2, part.last);
    std::vector<TypeGroup> groups;
    for (const FieldDef& field : schema_.fields) {
        groups.push_back(typeGroup(field.type));
    }
    const int count = static_cast<int>(groups.size());
    while (select.next()) {
        const qint64 rowid = select.integerAt(0);
        store.beginRow(rowid);
        for (int i = 0; i < count; ++i) {
            sqlite3_value* value = select.valueAt(i + 1);
            if (misfits == Misfits::Refused) {
                refuseUnkept(schema_.fields[static_cast<size_t>(i)], rowid, value);
            }
            appendValue(store.mutableColumn(i), groups[i], value);
        }
    }
}

qint64 TableFile::dataVersion() const {
    Statement version(db_, QStringLiteral("PRAGMA data_version"), Failure::File, path_);
    return version.step() == SQLITE_ROW ? version.integerAt(0) : -1;
}

TableFile::FileIdentity TableFile::identityOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

bool TableFile::changedSinceRead() const {
    if (readVersion_ < 0 || writeFailed_)
        return true;
    const FileIdentity now = identityOf(path_);
    if (now == FileIdentity{} || !(now == identity_))
        return true;
    try {
        return dataVersion() != readVersion_;
    } catch (const Error&) {
        return true;
    }
}

void TableFile::refuse(const FieldDef& field, qint64 rowid, const QString& shown,
                       const QString& reason) const {
    throw DatabaseError(QStringLiteral("Table file '%1': field '%2' of row %3 holds %4, which %5")
                            .arg(path_, field.name, QString::number(rowid), shown, reason));
}

void TableFile::refuseUnkept(const FieldDef& field, qint64 rowid, sqlite3_value* value) const {
    QString shown;
    const QString reason = unkept(typeGroup(field.type), value, &shown);
    if (!reason.isEmpty()) {
        refuse(field, rowid, shown, reason);
    }
}

std::optional<std::vector<QVariant>> TableFile::readRow(qint64 rowid) const {
    return readValues(rowid, Misfits::Refused);
}

std::optional<std::vector<QVariant>> TableFile::readValues(qint64 rowid, Misfits misfits) const {
    Statement select(db_,
                     QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                         .arg(columnList(schema_), quoted(schema_.tableName)),
                     Failure::File, path_);
    select.bindInteger(1, rowid);
    if (!select.next()) {
        return std::nullopt;
    }
    std::vector<QVariant> values;
    values.reserve(schema_.fields.size());
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        const FieldDef& field = schema_.fields[i];
        sqlite3_value* value = select.valueAt(static_cast<int>(i));
        if (misfits == Misfits::Refused) {
            const QString reason = misfit(typeGroup(field.type), value);
            if (!reason.isEmpty()) {
                refuse(field, rowid, quotedValue(value), reason);
            }
        }
        values.push_back(variantAt(typeGroup(field.type), value));
    }
    return values;
}

void TableFile::checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const {
    checkCount(schema_, expected, path_);
    // As the rows were read for browsing: a value the program cannot hold is empty there.
    const std::optional<std::vector<QVariant>> stored = readValues(rowid, Misfits::ReadAsEmpty);
    if (!stored) {
        throw RecordConflict(
            QStringLiteral("Record deleted by another user in table file '%1'").arg(path_));
    }
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        if (!sameValue(typeGroup(schema_.fields[i].type), (*stored)[i], expected[i])) {
            throw RecordConflict(
                QStringLiteral("Record changed by another user in table file '%1'").arg(path_));
        }
    }
}

void TableFile::updateRow(qint64 rowid, const std::vector<QVariant>& expected,
                          const std::vector<QVariant>& values) {
    std::optional<JournalEntry> entry = std::exchange(attached_, std::nullopt);
    checkCount(schema_, values, path_);
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    checkUnchanged(rowid, expected);
    // A field the edit left alone keeps what another program stored, byte for byte and in
    // its storage class, even where the program reads it as something else.
    std::vector<size_t> changed;
    QStringList assignments;
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        if (!sameValue(typeGroup(schema_.fields[i].type), values[i], expected[i])) {
            changed.push_back(i);
            assignments << quoted(schema_.fields[i].name) + QStringLiteral(" = ?");
        }
    }
    // A post writes the row also when nothing in it changed.
    if (assignments.isEmpty()) {
        const QString first = quoted(schema_.fields.front().name);
        assignments << first + QStringLiteral(" = ") + first;
    }
    Statement update(db_,
                     QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                         .arg(quoted(schema_.tableName), assignments.join(QStringLiteral(", "))),
                     Failure::Database, path_);
    RowWriter{db_, schema_, path_}.write(update, values, changed, rowid);
    journalAttached(entry);
    transaction.commit();
}

qint64 TableFile::insertRow(const std::vector<QVariant>& values) {
    std::optional<JournalEntry> entry = std::exchange(attached_, std::nullopt);
    checkCount(schema_, values, path_);
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    const qint64 rowid = addRow(values, entry);
    transaction.commit();
    return rowid;
}

qint64 TableFile::addRow(const std::vector<QVariant>& values,
                         std::optional<JournalEntry>& entry) const {
    Statement insert(db_, insertSql(schema_), Failure::Database, path_);
    RowWriter{db_, schema_, path_}.write(insert, values, allColumns(schema_), std::nullopt);
    const qint64 rowid = sqlite3_last_insert_rowid(db_);
    journalAttached(entry);
    return rowid;
}

void TableFile::insertRows(const std::vector<std::vector<QVariant>>& rows) {
    for (const std::vector<QVariant>& values : rows) {
        checkCount(schema_, values, path_);
    }
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    Statement insert(db_, insertSql(schema_), Failure::Database, path_);
    const RowWriter writer{db_, schema_, path_};
    const std::vector<size_t> columns = allColumns(schema_);
    for (const std::vector<QVariant>& values : rows) {
        insert.reset();
        writer.write(insert, values, columns, std::nullopt);
    }
    transaction.commit();
}

void TableFile::deleteRow(qint64 rowid, const std::vector<QVariant>& expected) {
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    checkUnchanged(rowid, expected);
    Statement remove(
        db_, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(schema_.tableName)),
        Failure::Database, path_);
    remove.bindInteger(1, rowid);
    remove.run();
    transaction.commit();
}

const FieldDef& TableFile::integerField(const QString& fieldName) const {
    const int at = schema_.fieldIndex(fieldName);
    if (at < 0 || typeGroup(schema_.fields[at].type) != TypeGroup::Integer) {
        throw DatabaseError(
            QStringLiteral("Table file '%1' has no integer field '%2'").arg(path_, fieldName));
    }
    return schema_.fields[at];
}

// The highest number recorded for the field, read inside a write transaction.
qint64 TableFile::recordedNumber(const FieldDef& field) const {
    // Made when first needed, so that files written before it existed stay valid.
    exec(db_,
         QStringLiteral("CREATE TABLE IF NOT EXISTS apteka_numbers "
                        "(field TEXT PRIMARY KEY, highest INTEGER NOT NULL)"),
         Failure::Database, path_);
    Statement recorded(db_, QStringLiteral("SELECT highest FROM apteka_numbers WHERE field = ?"),
                       Failure::Database, path_);
    recorded.bindText(1, field.name);
    return recorded.step() == SQLITE_ROW ? recorded.integerAt(0)
                                         : std::numeric_limits<qint64>::min();
}

// The highest number the field holds now. Numbers another program stored as text or
// real count as the integers they read as.
qint64 TableFile::storedNumber(const FieldDef& field) const {
    Statement stored(db_,
                     QStringLiteral("SELECT max(CAST(%1 AS INTEGER)) FROM %2")
                         .arg(quoted(field.name), quoted(schema_.tableName)),
                     Failure::Database, path_);
    return stored.step() == SQLITE_ROW && !stored.isNullAt(0) ? stored.integerAt(0)
                                                              : std::numeric_limits<qint64>::min();
}

void TableFile::storeHighestNumber(const FieldDef& field, qint64 number) {
    Statement record(db_,
                     QStringLiteral("INSERT OR REPLACE INTO apteka_numbers (field, highest) "
                                    "VALUES (?, ?)"),
                     Failure::Database, path_);
    record.bindText(1, field.name);
    record.bindInteger(2, number);
    record.run();
}

std::optional<qint64> TableFile::takeNextNumber(const QString& fieldName, qint64 floor,
                                                qint64 largest) {
    const FieldDef& field = integerField(fieldName);
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    const qint64 next = std::max({recordedNumber(field), storedNumber(field), floor}) + 1;
    if (next > largest) {
        return std::nullopt;
    }
    storeHighestNumber(field, next);
    transaction.commit();
    return next;
}

void TableFile::recordNumber(const QString& fieldName, qint64 number) {
    const FieldDef& field = integerField(fieldName);
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    if (number > recordedNumber(field)) {
        storeHighestNumber(field, number);
    }
    transaction.commit();
}

QMap<QString, qint64> TableFile::recordedNumbers() const {
    QMap<QString, qint64> numbers;
    Statement exists(db_,
                     QStringLiteral("SELECT 1 FROM pragma_table_list WHERE schema = 'main' AND "
                                    "name = 'apteka_numbers' AND type = 'table'"),
                     Failure::File, path_);
    if (!exists.next()) {
        return numbers;
    }
    Statement recorded(db_, QStringLiteral("SELECT field, highest FROM apteka_numbers"),
                       Failure::File, path_);
    while (recorded.next()) {
        numbers.insert(recorded.textAt(0), recorded.integerAt(1));
    }
    return numbers;
}

std::vector<qint64> TableFile::integersIn(const QString& fieldName) const {
    const FieldDef& field = integerField(fieldName);
    Statement select(
        db_,
        QStringLiteral("SELECT DISTINCT CAST(%1 AS INTEGER) FROM %2 WHERE %1 IS NOT NULL")
            .arg(quoted(field.name), quoted(schema_.tableName)),
        Failure::File, path_);
    std::vector<qint64> values;
    while (select.next()) {
        values.push_back(select.integerAt(0));
    }
    return values;
}

std::optional<qint64> TableFile::largestIn(const QString& fieldName) const {
    const FieldDef& field = integerField(fieldName);
    Statement select(db_,
                     QStringLiteral("SELECT max(CAST(%1 AS INTEGER)) FROM %2 WHERE %1 IS NOT NULL")
                         .arg(quoted(field.name), quoted(schema_.tableName)),
                     Failure::File, path_);
    if (!select.next() || select.isNullAt(0)) {
        return std::nullopt;
    }
    return select.integerAt(0);
}

qint64 TableFile::insertFirstOfKey(const std::vector<QVariant>& values,
                                   const std::vector<int>& keyColumns) {
    std::optional<JournalEntry> entry = std::exchange(attached_, std::nullopt);
    checkCount(schema_, values, path_);
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    // Inside the write lock: two programs adding the first row of a key add one.
    QStringList conditions;
    for (const int column : keyColumns) {
        conditions << quoted(schema_.fields[column].name) + QStringLiteral(" IS ?");
    }
    Statement existing(
        db_,
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1")
            .arg(quoted(schema_.tableName), conditions.join(QStringLiteral(" AND "))),
        Failure::Database, path_);
    for (size_t i = 0; i < keyColumns.size(); ++i) {
        bindValue(existing, static_cast<int>(i) + 1, schema_.fields[keyColumns[i]],
                  values[keyColumns[i]]);
    }
    if (existing.next()) {
        throw RecordConflict(
            QStringLiteral("Record added by another user in table file '%1'").arg(path_));
    }
    const qint64 rowid = addRow(values, entry);
    transaction.commit();
    return rowid;
}

void TableFile::journalAttached(std::optional<JournalEntry>& entry) const {
    if (entry) {
        FileJournal(db_, path_).append(*entry);
    }
}

void TableFile::attachJournalEntry(JournalEntry entry) {
    attached_ = std::move(entry);
}

Journal TableFile::journalEntries(const JournalQuery& query) const {
    Transaction transaction(db_, Transaction::Kind::Read, Failure::File, path_);
    return FileJournal(db_, path_).read(query);
}

void TableFile::addJournalEntries(const Journal& entries) {
    Transaction transaction(db_, Transaction::Kind::Write, Failure::Database, path_, &writeFailed_);
    FileJournal(db_, path_).appendAll(entries);
    transaction.commit();
}

bool TableFile::lockRecord(qint64 rowid) {
    return locks_.lock(rowid);
}

void TableFile::unlockRecord(qint64 rowid) {
    locks_.unlock(rowid);
}

} // namespace apteka::engine
