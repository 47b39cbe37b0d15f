#include "data/engine/TableFile.h"

#include "data/engine/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace apteka::engine {

namespace {

// "APTE" in the file header marks a table file of ours.
constexpr int kApplicationId = 0x41505445;
// Long enough for the other workstations' short writes to end, even on a busy machine.
constexpr int kBusyTimeoutMs = 5000;
constexpr char kSqliteMagic[] = "SQLite format 3";

// What a failing statement was doing: reading (or opening), creating, or writing rows.
enum class Failure { File, Create, Database };

[[noreturn]] void raise(Failure kind, const QString& message) {
    if (kind == Failure::Database) {
        throw DatabaseError(message);
    }
    throw FileError(message);
}

QString sqliteMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

QString lockedMessage(const QString& path) {
    return QStringLiteral("Table file '%1' is locked by another process").arg(path);
}

QString notTableFile(const QString& path, const QString& reason) {
    return QStringLiteral("'%1' is not a table file: %2").arg(path, reason);
}

QString quoted(QString name) {
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString sqlType(FieldType type) {
    switch (typeGroup(type)) {
    case TypeGroup::Text:
        return QStringLiteral("TEXT");
    case TypeGroup::Integer:
        return QStringLiteral("INTEGER");
    case TypeGroup::Float:
        return QStringLiteral("REAL");
    }
    return QStringLiteral("TEXT");
}

[[noreturn]] void failSqlite(sqlite3* db, int rc, Failure kind, const QString& path) {
    if (isBusy(rc)) {
        raise(kind, lockedMessage(path));
    }
    if ((rc & 0xff) == SQLITE_NOTADB) {
        raise(kind, notTableFile(path, QStringLiteral("it is not an SQLite database")));
    }
    if ((rc & 0xff) == SQLITE_CORRUPT) {
        raise(kind,
              QStringLiteral("Table file '%1' is damaged (truncated or overwritten)").arg(path));
    }
    const char* what = kind == Failure::File     ? "Cannot read table file '%1': %2"
                       : kind == Failure::Create ? "Cannot create table file '%1': %2"
                                                 : "Cannot write table file '%1': %2";
    raise(kind, QString::fromLatin1(what).arg(path, sqliteMessage(db)));
}

class Statement {
public:
    Statement(sqlite3* db, const QString& sql, Failure kind, const QString& path) : db_(db) {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()),
                                          &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            fail(rc, kind, path);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    int step() { return sqlite3_step(stmt_); }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Runs a statement that returns no rows.
    void run(Failure kind, const QString& path) {
        const int rc = step();
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            fail(rc, kind, path);
        }
    }
    [[noreturn]] void fail(int rc, Failure kind, const QString& path) const {
        failSqlite(db_, rc, kind, path);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql, Failure kind, const QString& path) {
    Statement statement(db, QString::fromLatin1(sql), kind, path);
    statement.run(kind, path);
}

// One write: BEGIN IMMEDIATE takes the write lock at once, so a busy file fails before
// anything is read; without commit() the destructor rolls back.
class WriteTransaction {
public:
    WriteTransaction(sqlite3* db, const QString& path) : db_(db) {
        exec(db, "BEGIN IMMEDIATE", Failure::Database, path);
    }
    ~WriteTransaction() {
        if (!done_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    void commit(const QString& path) {
        exec(db_, "COMMIT", Failure::Database, path);
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

// Reading values: whatever another program stored in a column, the value handed over
// belongs to the field's type group. Numbers kept as text are parsed; anything that
// does not parse reads as null. Values are taken with sqlite3_column_value, one call
// per column instead of two or three; that is safe because a connection serves one
// thread at a time.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view rawBytes(sqlite3_value* v) {
    const void* data = sqlite3_value_blob(v);
    return {static_cast<const char*>(data), static_cast<size_t>(sqlite3_value_bytes(v))};
}

bool parseReal(std::string_view text, double* out) {
    text = trimmed(text);
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, *out);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(*out);
}

int32_t clampToInt32(double value) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::llround(std::clamp(value, lo, hi)));
}

int32_t clampToInt32(sqlite3_int64 value) {
    return static_cast<int32_t>(std::clamp<sqlite3_int64>(
        value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool integerAt(sqlite3_value* v, int32_t* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        *out = clampToInt32(sqlite3_value_int64(v));
        return true;
    case SQLITE_FLOAT: {
        const double value = sqlite3_value_double(v);
        if (!std::isfinite(value)) {
            return false;
        }
        *out = clampToInt32(value);
        return true;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const std::string_view text = trimmed(rawBytes(v));
        const char* end = text.data() + text.size();
        long long whole = 0;
        const auto result = std::from_chars(text.data(), end, whole);
        if (!text.empty() && result.ec == std::errc() && result.ptr == end) {
            *out = clampToInt32(static_cast<sqlite3_int64>(whole));
            return true;
        }
        double value = 0;
        if (parseReal(text, &value)) {
            *out = clampToInt32(value);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool realAt(sqlite3_value* v, double* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT:
    case SQLITE_INTEGER:
        *out = sqlite3_value_double(v);
        return true;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return parseReal(rawBytes(v), out);
    default:
        return false;
    }
}

// Numbers in a text column read as their text; blobs as their bytes taken for UTF-8.
bool textAt(sqlite3_value* v, std::string_view* out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_BLOB:
        *out = rawBytes(v);
        return true;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        *out = {text, static_cast<size_t>(sqlite3_value_bytes(v))};
        return true;
    }
    }
}

void appendValue(Column& column, TypeGroup group, sqlite3_value* v) {
    switch (group) {
    case TypeGroup::Integer: {
        int32_t value = 0;
        if (integerAt(v, &value)) {
            column.appendInteger(value);
        } else {
            column.appendNull();
        }
        break;
    }
    case TypeGroup::Float: {
        double value = 0;
        if (realAt(v, &value)) {
            column.appendReal(value);
        } else {
            column.appendNull();
        }
        break;
    }
    case TypeGroup::Text: {
        std::string_view value;
        if (textAt(v, &value)) {
            column.appendText(value.data(), value.size());
        } else {
            column.appendNull();
        }
        break;
    }
    }
}

// The same conversions as appendValue, as a QVariant of the kind Column::value gives.
QVariant variantAt(TypeGroup group, sqlite3_value* v) {
    switch (group) {
    case TypeGroup::Integer: {
        int32_t value = 0;
        return integerAt(v, &value) ? QVariant(value) : QVariant();
    }
    case TypeGroup::Float: {
        double value = 0;
        return realAt(v, &value) ? QVariant(value) : QVariant();
    }
    case TypeGroup::Text: {
        std::string_view value;
        if (!textAt(v, &value)) {
            return {};
        }
        return QVariant(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    }
    return {};
}

bool isNullValue(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected) {
    if (isNullValue(stored) || isNullValue(expected)) {
        return isNullValue(stored) == isNullValue(expected);
    }
    switch (group) {
    case TypeGroup::Integer:
        return stored.toLongLong() == expected.toLongLong();
    case TypeGroup::Float:
        return stored.toDouble() == expected.toDouble();
    case TypeGroup::Text:
        return stored.toString() == expected.toString();
    }
    return false;
}

void bindValue(sqlite3_stmt* st, int position, const FieldDef& field, const QVariant& value) {
    if (isNullValue(value)) {
        sqlite3_bind_null(st, position);
        return;
    }
    bool ok = true;
    switch (typeGroup(field.type)) {
    case TypeGroup::Integer: {
        const int typeId = value.typeId();
        if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
            const double real = value.toDouble();
            ok = std::isfinite(real);
            sqlite3_bind_int64(st, position, ok ? std::llround(real) : 0);
        } else {
            sqlite3_bind_int64(st, position, value.toLongLong(&ok));
        }
        break;
    }
    case TypeGroup::Float: {
        const double real = value.toDouble(&ok);
        sqlite3_bind_double(st, position, real);
        break;
    }
    case TypeGroup::Text: {
        const QByteArray text = value.toString().toUtf8();
        sqlite3_bind_text(st, position, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        break;
    }
    }
    if (!ok) {
        throw DatabaseError(QStringLiteral("'%1' is not a valid value for field '%2' of type %3")
                                .arg(value.toString(), field.name, fieldTypeName(field.type)));
    }
}

void bindRow(sqlite3_stmt* st, const TableSchema& schema, const std::vector<QVariant>& values,
             int firstPosition = 1) {
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        bindValue(st, firstPosition + static_cast<int>(i), schema.fields[i], values[i]);
    }
}

// Names the columns in schema order, so a value's position in a result or a bound row follows its
// field index, whatever order the columns have in the file.
QString columnList(const TableSchema& schema) {
    QStringList names;
    for (const FieldDef& field : schema.fields) {
        names << quoted(field.name);
    }
    return names.join(QStringLiteral(", "));
}

QString indexLabel(const IndexDef& index) {
    if (index.name.isEmpty()) {
        return QStringLiteral("the index on %1").arg(index.fields.join(QLatin1Char(';')));
    }
    return QStringLiteral("index '%1'").arg(index.name);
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

void validateSchema(const TableSchema& schema, const QString& path) {
    const auto invalid = [&](const QString& reason) {
        throw DatabaseError(QStringLiteral("Cannot create table file '%1': %2").arg(path, reason));
    };
    const QString table = tableNameForFile(path);
    if (table.isEmpty() || table.startsWith(QLatin1String("apteka_")) ||
        table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
        invalid(QStringLiteral("the file name does not give a usable table name"));
    }
    if (!schema.tableName.isEmpty() && schema.tableName != table) {
        invalid(QStringLiteral("the table '%1' must be kept in a file named after it")
                    .arg(schema.tableName));
    }
    if (schema.fields.empty()) {
        invalid(QStringLiteral("the table has no fields"));
    }
    QSet<QString> names;
    for (const FieldDef& field : schema.fields) {
        const QString key = field.name.toCaseFolded();
        if (field.name.isEmpty() || field.name.contains(QLatin1Char(';')) ||
            key == QLatin1String("rowid") || key == QLatin1String("_rowid_") ||
            key == QLatin1String("oid") || names.contains(key)) {
            invalid(QStringLiteral("invalid or repeated field name '%1'").arg(field.name));
        }
        names.insert(key);
    }
    QSet<QString> indexNames;
    for (const IndexDef& index : schema.indexes) {
        if (index.fields.isEmpty()) {
            invalid(QStringLiteral("%1 has no fields").arg(indexLabel(index)));
        }
        for (const QString& name : index.fields) {
            if (schema.fieldIndex(name) < 0) {
                invalid(
                    QStringLiteral("%1 names the unknown field '%2'").arg(indexLabel(index), name));
            }
        }
        if (!index.name.isEmpty()) {
            if (indexNames.contains(index.name.toCaseFolded())) {
                invalid(QStringLiteral("%1 is defined twice").arg(indexLabel(index)));
            }
            indexNames.insert(index.name.toCaseFolded());
        }
    }
}

// For fields A and B of table T this gives INSERT INTO T (A, B) VALUES (?, ?), with the names
// quoted. The three texts go into one arg() call because chained calls would also replace a marker
// such as %2 inside a name.
QString insertSql(const TableSchema& schema) {
    QStringList marks;
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        marks << QStringLiteral("?");
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoted(schema.tableName), columnList(schema), marks.join(QStringLiteral(", ")));
}

// SQLite names only the columns; the index meant is the unique one another row already
// fills with these values. `rowid` is the row being written, nullopt for a new one.
QString violatedIndex(sqlite3* db, const TableSchema& schema, const QString& path,
                      const std::vector<QVariant>& values, std::optional<qint64> rowid) {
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
            bindValue(probe.get(), position++, schema.fields[at], values[at]);
        }
        if (rowid) {
            sqlite3_bind_int64(probe.get(), position, *rowid);
        }
        if (probe.step() == SQLITE_ROW) {
            return indexLabel(index);
        }
    }
    return QStringLiteral("a unique index");
}

[[noreturn]] void failWrite(sqlite3* db, const TableSchema& schema, const QString& path, int rc,
                            const std::vector<QVariant>& values, std::optional<qint64> rowid) {
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
        throw DatabaseError(
            QStringLiteral("Key violation: %1 already holds this key in table file '%2'")
                .arg(violatedIndex(db, schema, path, values, rowid), path));
    }
    if (isBusy(rc)) {
        throw DatabaseError(lockedMessage(path));
    }
    throw DatabaseError(
        QStringLiteral("Cannot write table file '%1': %2").arg(path, sqliteMessage(db)));
}

// Lays out a new table file: the data table, its description and the unique indexes,
// inside the caller's transaction.
struct TableBuilder {
    sqlite3* db;
    const QString& path;
    const TableSchema& schema;

    void run(const QString& sql) const {
        Statement(db, sql, Failure::Create, path).run(Failure::Create, path);
    }

    QString table() const { return quoted(tableNameForFile(path)); }

    void createTables() const {
        run(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
        QStringList columns;
        for (const FieldDef& field : schema.fields) {
            columns << quoted(field.name) + QLatin1Char(' ') + sqlType(field.type);
        }
        run(QStringLiteral("CREATE TABLE %1 (%2)")
                .arg(table(), columns.join(QStringLiteral(", "))));
        run(QStringLiteral("CREATE TABLE apteka_fields (position INTEGER, name TEXT, type TEXT, "
                           "size INTEGER, required INTEGER)"));
        run(QStringLiteral("CREATE TABLE apteka_indexes (position INTEGER, name TEXT, fields "
                           "TEXT, is_unique INTEGER, is_primary INTEGER)"));
    }

    void describeFields() const {
        Statement add(db, QStringLiteral("INSERT INTO apteka_fields VALUES (?, ?, ?, ?, ?)"),
                      Failure::Create, path);
        for (size_t i = 0; i < schema.fields.size(); ++i) {
            const FieldDef& field = schema.fields[i];
            const QByteArray name = field.name.toUtf8();
            const QByteArray type = fieldTypeName(field.type).toUtf8();
            add.reset();
            sqlite3_bind_int64(add.get(), 1, static_cast<sqlite3_int64>(i));
            sqlite3_bind_text(add.get(), 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(add.get(), 3, type.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(add.get(), 4, field.size);
            sqlite3_bind_int(add.get(), 5, field.required ? 1 : 0);
            add.run(Failure::Create, path);
        }
    }

    void describeIndexes() const {
        Statement add(db, QStringLiteral("INSERT INTO apteka_indexes VALUES (?, ?, ?, ?, ?)"),
                      Failure::Create, path);
        for (size_t i = 0; i < schema.indexes.size(); ++i) {
            const IndexDef& index = schema.indexes[i];
            QStringList fields;
            QStringList keyColumns;
            for (const QString& name : index.fields) {
                fields << schema.fields[schema.fieldIndex(name)].name;
                keyColumns << quoted(fields.last());
            }
            const QByteArray name = index.name.toUtf8();
            const QByteArray joined = fields.join(QLatin1Char(';')).toUtf8();
            add.reset();
            sqlite3_bind_int64(add.get(), 1, static_cast<sqlite3_int64>(i));
            sqlite3_bind_text(add.get(), 2, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(add.get(), 3, joined.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(add.get(), 4, index.unique ? 1 : 0);
            sqlite3_bind_int(add.get(), 5, index.primary ? 1 : 0);
            add.run(Failure::Create, path);
            // SQLite guards unique keys itself; other orders are built in memory.
            if (index.unique) {
                run(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                        .arg(quoted(QStringLiteral("apteka_key_%1").arg(i)), table(),
                             keyColumns.join(QStringLiteral(", "))));
            }
        }
    }
};

// What can be told before SQLite is involved; SQLite's own checks (under its locks)
// find damaged and foreign files afterwards.
void checkPlainFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            throw FileError(QStringLiteral("Table file '%1' does not exist").arg(path));
        }
        throw FileError(QStringLiteral("Cannot open table file '%1': %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (S_ISDIR(info.st_mode)) {
        throw FileError(QStringLiteral("'%1' is a directory, not a table file").arg(path));
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileError(notTableFile(path, QStringLiteral("it is not a regular file")));
    }
    if (::access(native.constData(), R_OK) != 0) {
        throw FileError(
            QStringLiteral("Table file '%1' cannot be read: permission denied").arg(path));
    }
    // The mode bits count too: the superuser may write anywhere, yet a file marked
    // read-only is not to be changed.
    if (::access(native.constData(), W_OK) != 0 ||
        (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw FileError(QStringLiteral("Table file '%1' is read-only").arg(path));
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(dir.constData(), W_OK) != 0) {
        throw FileError(
            QStringLiteral("Table file '%1' cannot be written: its directory is read-only")
                .arg(path));
    }
    if (info.st_size == 0) {
        throw FileError(notTableFile(path, QStringLiteral("the file is empty")));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(
            QStringLiteral("Cannot open table file '%1': %2").arg(path, file.errorString()));
    }
    const QByteArray head = file.read(sizeof kSqliteMagic);
    if (head.size() != sizeof kSqliteMagic ||
        std::memcmp(head.constData(), kSqliteMagic, sizeof kSqliteMagic) != 0) {
        throw FileError(notTableFile(path, QStringLiteral("it is not an SQLite database")));
    }
}

// Reads a file's description of its fields and indexes, all in one read snapshot, and
// checks it against the table it describes. Failures here are mostly SQLite finding a
// foreign or damaged file, or another process holding the file locked.
class SchemaReader {
public:
    SchemaReader(sqlite3* db, const QString& path) : db_(db), path_(path) {
        check(sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr));
    }
    ~SchemaReader() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    SchemaReader(const SchemaReader&) = delete;
    SchemaReader& operator=(const SchemaReader&) = delete;

    TableSchema read() {
        checkMarks();
        TableSchema schema;
        schema.tableName = tableNameForFile(path_);
        readFields(&schema);
        readIndexes(&schema);
        checkColumns(schema);
        return schema;
    }

private:
    using Query = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

    void check(int rc) const {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            failSqlite(db_, rc, Failure::File, path_);
        }
    }
    [[noreturn]] void damaged(const QString& reason) const {
        throw FileError(notTableFile(path_, reason));
    }
    Query prepare(const char* sql) const {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr));
        return Query(st, sqlite3_finalize);
    }
    // Steps to the next row: false at the end, raises on a failure.
    bool next(const Query& query) const {
        const int rc = sqlite3_step(query.get());
        check(rc);
        return rc == SQLITE_ROW;
    }
    static QString text(const Query& query, int col) {
        return QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(query.get(), col)));
    }

    void checkMarks() const {
        const Query id = prepare("PRAGMA application_id");
        if (!next(id) || sqlite3_column_int(id.get(), 0) != kApplicationId) {
            damaged(QStringLiteral("it is an SQLite database of another program"));
        }
        const Query meta = prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name IN ('apteka_fields', 'apteka_indexes')");
        if (!next(meta) || sqlite3_column_int(meta.get(), 0) != 2) {
            damaged(QStringLiteral("it has no description of its fields and indexes"));
        }
    }

    void readFields(TableSchema* schema) const {
        const Query query =
            prepare("SELECT name, type, size, required FROM apteka_fields ORDER BY position");
        while (next(query)) {
            FieldDef field;
            field.name = text(query, 0);
            if (field.name.isEmpty() || !fieldTypeFromName(text(query, 1), &field.type) ||
                schema->fieldIndex(field.name) >= 0) {
                damaged(QStringLiteral("its field list is damaged at field '%1'").arg(field.name));
            }
            field.size = sqlite3_column_int(query.get(), 2);
            field.required = sqlite3_column_int(query.get(), 3) != 0;
            schema->fields.push_back(field);
        }
        if (schema->fields.empty()) {
            damaged(QStringLiteral("its field list is empty"));
        }
    }

    void readIndexes(TableSchema* schema) const {
        const Query query = prepare("SELECT name, fields, is_unique, is_primary FROM "
                                    "apteka_indexes ORDER BY position");
        while (next(query)) {
            IndexDef index;
            index.name = text(query, 0);
            index.fields = text(query, 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            index.unique = sqlite3_column_int(query.get(), 2) != 0;
            index.primary = sqlite3_column_int(query.get(), 3) != 0;
            if (index.fields.isEmpty()) {
                damaged(QStringLiteral("its index list is damaged at %1").arg(indexLabel(index)));
            }
            for (QString& name : index.fields) {
                const int at = schema->fieldIndex(name);
                if (at < 0) {
                    damaged(QStringLiteral("%1 names the unknown field '%2'")
                                .arg(indexLabel(index), name));
                }
                name = schema->fields[at].name;
            }
            schema->indexes.push_back(index);
        }
    }

    void checkColumns(const TableSchema& schema) const {
        const Query query = prepare("SELECT name FROM pragma_table_info(?1)");
        const QByteArray table = schema.tableName.toUtf8();
        sqlite3_bind_text(query.get(), 1, table.constData(), static_cast<int>(table.size()),
                          SQLITE_TRANSIENT);
        QSet<QString> columns;
        while (next(query)) {
            columns.insert(text(query, 0).toCaseFolded());
        }
        if (columns.isEmpty()) {
            damaged(QStringLiteral("it holds no table '%1'").arg(schema.tableName));
        }
        for (const FieldDef& field : schema.fields) {
            if (!columns.contains(field.name.toCaseFolded())) {
                damaged(QStringLiteral("the field '%1' is missing from its table").arg(field.name));
            }
        }
    }

    sqlite3* db_;
    const QString& path_;
};

} // namespace

// Takes over the connection, which the destructor closes. locks_ is built from the member path_,
// not from the moved-from parameter; this works because path_ is declared before locks_.
TableFile::TableFile(QString path, sqlite3* db) : path_(std::move(path)), db_(db), locks_(path_) {}

TableFile::~TableFile() {
    sqlite3_close_v2(db_);
}

std::unique_ptr<TableFile> TableFile::open(const QString& path) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    checkPlainFile(fullPath);

    sqlite3* db = nullptr;
    const QByteArray native = QFile::encodeName(fullPath);
    // Never SQLITE_OPEN_CREATE: opening must not make a file appear. One connection is
    // used by one thread at a time, so SQLite's own mutexes are left out.
    const int rc = sqlite3_open_v2(native.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? sqliteMessage(db) : QString::fromLatin1(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw FileError(QStringLiteral("Cannot open table file '%1': %2").arg(fullPath, message));
    }
    std::unique_ptr<TableFile> table(new TableFile(fullPath, db));
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    exec(db, "PRAGMA synchronous=FULL", Failure::File, fullPath);
    table->loadSchema();
    return table;
}

TableFile::CommitSettings TableFile::commitSettings() const {
    CommitSettings settings;
    Statement synchronous(db_, QStringLiteral("PRAGMA synchronous"), Failure::File, path_);
    if (synchronous.step() == SQLITE_ROW) {
        settings.synchronous = sqlite3_column_int(synchronous.get(), 0);
    }
    Statement journal(db_, QStringLiteral("PRAGMA journal_mode"), Failure::File, path_);
    if (journal.step() == SQLITE_ROW) {
        settings.journalMode =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(journal.get(), 0)));
    }
    return settings;
}

void TableFile::loadSchema() {
    schema_ = SchemaReader(db_, path_).read();
}

void TableFile::create(const QString& path, const TableSchema& schema) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    validateSchema(schema, fullPath);
    const QByteArray native = QFile::encodeName(fullPath);
    // O_EXCL: whatever is at the path stays untouched.
    const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw FileError(
                QStringLiteral("Cannot create table file '%1': it already exists").arg(fullPath));
        }
        throw FileError(QStringLiteral("Cannot create table file '%1': %2")
                            .arg(fullPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const auto cleanUp = [&] {
        sqlite3_close_v2(db);
        QFile::remove(fullPath);
        QFile::remove(fullPath + QStringLiteral("-journal"));
    };
    if (rc != SQLITE_OK) {
        const QString message = db ? sqliteMessage(db) : QString::fromLatin1(sqlite3_errstr(rc));
        cleanUp();
        throw FileError(QStringLiteral("Cannot create table file '%1': %2").arg(fullPath, message));
    }
    try {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        exec(db, "PRAGMA synchronous=FULL", Failure::Create, fullPath);
        exec(db, "BEGIN IMMEDIATE", Failure::Create, fullPath);

        TableBuilder builder{db, fullPath, schema};
        builder.createTables();
        builder.describeFields();
        builder.describeIndexes();
        exec(db, "COMMIT", Failure::Create, fullPath);
    } catch (const Error&) {
        cleanUp();
        throw;
    }
    sqlite3_close_v2(db);
}

RowStore TableFile::readAll() const {
    const QString table = quoted(schema_.tableName);
    RowStore store(schema_);
    {
        // Room for every row at once, so the columns are not copied while they grow.
        Statement last(db_, QStringLiteral("SELECT max(rowid) FROM %1").arg(table), Failure::File,
                       path_);
        if (last.step() == SQLITE_ROW) {
            const qint64 fileSize = QFileInfo(path_).size();
            store.reserve(static_cast<size_t>(
                std::clamp<qint64>(sqlite3_column_int64(last.get(), 0), 0, fileSize / 8 + 1)));
        }
    }
    Statement select(db_,
                     QStringLiteral("SELECT rowid, %1 FROM %2").arg(columnList(schema_), table),
                     Failure::File, path_);
    std::vector<TypeGroup> groups;
    for (const FieldDef& field : schema_.fields) {
        groups.push_back(typeGroup(field.type));
    }
    const int count = static_cast<int>(groups.size());
    sqlite3_stmt* st = select.get();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        store.beginRow(sqlite3_column_int64(st, 0));
        for (int i = 0; i < count; ++i) {
            appendValue(store.mutableColumn(i), groups[i], sqlite3_column_value(st, i + 1));
        }
    }
    if (rc != SQLITE_DONE) {
        select.fail(rc, Failure::File, path_);
    }
    return store;
}

std::optional<std::vector<QVariant>> TableFile::readRow(qint64 rowid) const {
    Statement select(db_,
                     QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?")
                         .arg(columnList(schema_), quoted(schema_.tableName)),
                     Failure::File, path_);
    sqlite3_bind_int64(select.get(), 1, rowid);
    const int rc = select.step();
    if (rc == SQLITE_DONE) {
        return std::nullopt;
    }
    if (rc != SQLITE_ROW) {
        select.fail(rc, Failure::File, path_);
    }
    std::vector<QVariant> values;
    values.reserve(schema_.fields.size());
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
        values.push_back(variantAt(typeGroup(schema_.fields[i].type),
                                   sqlite3_column_value(select.get(), static_cast<int>(i))));
    }
    return values;
}

void TableFile::checkUnchanged(qint64 rowid, const std::vector<QVariant>& expected) const {
    checkCount(schema_, expected, path_);
    const std::optional<std::vector<QVariant>> stored = readRow(rowid);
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
    checkCount(schema_, values, path_);
    WriteTransaction transaction(db_, path_);
    // A record lock shared by all workstations will be taken here, before the re-read.
    checkUnchanged(rowid, expected);
    QStringList assignments;
    for (const FieldDef& field : schema_.fields) {
        assignments << quoted(field.name) + QStringLiteral(" = ?");
    }
    Statement update(db_,
                     QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                         .arg(quoted(schema_.tableName), assignments.join(QStringLiteral(", "))),
                     Failure::Database, path_);
    bindRow(update.get(), schema_, values);
    sqlite3_bind_int64(update.get(), static_cast<int>(schema_.fields.size()) + 1, rowid);
    const int rc = update.step();
    if (rc != SQLITE_DONE) {
        failWrite(db_, schema_, path_, rc, values, rowid);
    }
    transaction.commit(path_);
}

qint64 TableFile::insertRow(const std::vector<QVariant>& values) {
    checkCount(schema_, values, path_);
    WriteTransaction transaction(db_, path_);
    Statement insert(db_, insertSql(schema_), Failure::Database, path_);
    bindRow(insert.get(), schema_, values);
    const int rc = insert.step();
    if (rc != SQLITE_DONE) {
        failWrite(db_, schema_, path_, rc, values, std::nullopt);
    }
    const qint64 rowid = sqlite3_last_insert_rowid(db_);
    transaction.commit(path_);
    return rowid;
}

void TableFile::insertRows(const std::vector<std::vector<QVariant>>& rows) {
    for (const std::vector<QVariant>& values : rows) {
        checkCount(schema_, values, path_);
    }
    WriteTransaction transaction(db_, path_);
    Statement insert(db_, insertSql(schema_), Failure::Database, path_);
    for (const std::vector<QVariant>& values : rows) {
        insert.reset();
        bindRow(insert.get(), schema_, values);
        const int rc = insert.step();
        if (rc != SQLITE_DONE) {
            failWrite(db_, schema_, path_, rc, values, std::nullopt);
        }
    }
    transaction.commit(path_);
}

void TableFile::deleteRow(qint64 rowid, const std::vector<QVariant>& expected) {
    WriteTransaction transaction(db_, path_);
    // A record lock shared by all workstations will be taken here, before the re-read.
    checkUnchanged(rowid, expected);
    Statement remove(
        db_, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(quoted(schema_.tableName)),
        Failure::Database, path_);
    sqlite3_bind_int64(remove.get(), 1, rowid);
    remove.run(Failure::Database, path_);
    transaction.commit(path_);
}

// Returns a reference into schema_, so the number methods use the schema's spelling of the name,
// not the caller's.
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
         "CREATE TABLE IF NOT EXISTS apteka_numbers "
         "(field TEXT PRIMARY KEY, highest INTEGER NOT NULL)",
         Failure::Database, path_);
    const QByteArray name = field.name.toUtf8();
    Statement recorded(db_, QStringLiteral("SELECT highest FROM apteka_numbers WHERE field = ?"),
                       Failure::Database, path_);
    sqlite3_bind_text(recorded.get(), 1, name.constData(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    return recorded.step() == SQLITE_ROW ? sqlite3_column_int64(recorded.get(), 0)
                                         : std::numeric_limits<qint64>::min();
}

// The highest number the field holds now. Numbers another program stored as text or
// real count as the integers they read as.
qint64 TableFile::storedNumber(const FieldDef& field) const {
    Statement stored(db_,
                     QStringLiteral("SELECT max(CAST(%1 AS INTEGER)) FROM %2")
                         .arg(quoted(field.name), quoted(schema_.tableName)),
                     Failure::Database, path_);
    return stored.step() == SQLITE_ROW && sqlite3_column_type(stored.get(), 0) != SQLITE_NULL
               ? sqlite3_column_int64(stored.get(), 0)
               : std::numeric_limits<qint64>::min();
}

void TableFile::storeHighestNumber(const FieldDef& field, qint64 number) {
    const QByteArray name = field.name.toUtf8();
    Statement record(db_,
                     QStringLiteral("INSERT OR REPLACE INTO apteka_numbers (field, highest) "
                                    "VALUES (?, ?)"),
                     Failure::Database, path_);
    sqlite3_bind_text(record.get(), 1, name.constData(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int64(record.get(), 2, number);
    record.run(Failure::Database, path_);
}

std::optional<qint64> TableFile::takeNextNumber(const QString& fieldName, qint64 floor,
                                                qint64 largest) {
    const FieldDef& field = integerField(fieldName);
    WriteTransaction transaction(db_, path_);
    const qint64 next = std::max({recordedNumber(field), storedNumber(field), floor}) + 1;
    if (next > largest) {
        return std::nullopt;
    }
    storeHighestNumber(field, next);
    transaction.commit(path_);
    return next;
}

void TableFile::recordNumber(const QString& fieldName, qint64 number) {
    const FieldDef& field = integerField(fieldName);
    WriteTransaction transaction(db_, path_);
    if (number > recordedNumber(field)) {
        storeHighestNumber(field, number);
    }
    transaction.commit(path_);
}

std::vector<qint64> TableFile::integersIn(const QString& fieldName) const {
    const FieldDef& field = integerField(fieldName);
    Statement select(
        db_,
        QStringLiteral("SELECT DISTINCT CAST(%1 AS INTEGER) FROM %2 WHERE %1 IS NOT NULL")
            .arg(quoted(field.name), quoted(schema_.tableName)),
        Failure::File, path_);
    std::vector<qint64> values;
    int rc;
    while ((rc = select.step()) == SQLITE_ROW) {
        values.push_back(sqlite3_column_int64(select.get(), 0));
    }
    if (rc != SQLITE_DONE) {
        select.fail(rc, Failure::File, path_);
    }
    return values;
}

qint64 TableFile::insertFirstOfKey(const std::vector<QVariant>& values,
                                   const std::vector<int>& keyColumns) {
    checkCount(schema_, values, path_);
    WriteTransaction transaction(db_, path_);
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
        bindValue(existing.get(), static_cast<int>(i) + 1, schema_.fields[keyColumns[i]],
                  values[keyColumns[i]]);
    }
    const int found = existing.step();
    if (found == SQLITE_ROW) {
        throw RecordConflict(
            QStringLiteral("Record added by another user in table file '%1'").arg(path_));
    }
    if (found != SQLITE_DONE) {
        existing.fail(found, Failure::Database, path_);
    }
    Statement insert(db_, insertSql(schema_), Failure::Database, path_);
    bindRow(insert.get(), schema_, values);
    const int rc = insert.step();
    if (rc != SQLITE_DONE) {
        failWrite(db_, schema_, path_, rc, values, std::nullopt);
    }
    const qint64 rowid = sqlite3_last_insert_rowid(db_);
    transaction.commit(path_);
    return rowid;
}

// Record locks are separate from SQLite's transactions. The write methods above do not look at
// them and rely on their own checks inside the transaction.
bool TableFile::lockRecord(qint64 rowid) {
    return locks_.lock(rowid);
}

void TableFile::unlockRecord(qint64 rowid) {
    locks_.unlock(rowid);
}

} // namespace apteka::engine
