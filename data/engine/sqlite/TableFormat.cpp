#include "data/engine/sqlite/TableFormat.h"

#include "data/engine/sqlite/Sqlite.h"
#include "data/errors/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace apteka::engine::sqlite {

namespace {

// "APTE" in the file header marks a table file of ours.
constexpr int kApplicationId = 0x41505445;
constexpr char kSqliteMagic[] = "SQLite format 3";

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
    checkDescription(
        schema,
        [](const QString& key) {
            return key == QLatin1String("rowid") || key == QLatin1String("_rowid_") ||
                   key == QLatin1String("oid");
        },
        invalid);
}

// O_EXCL: whatever is at the path stays untouched.
void makeEmptyFile(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            throw FileError(
                QStringLiteral("Cannot create table file '%1': it already exists").arg(path));
        }
        throw FileError(QStringLiteral("Cannot create table file '%1': %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
}

// A file this process has just made: it goes again with its journal, unless kept, so
// that a create that fails halfway leaves nothing behind.
class NewFile {
public:
    explicit NewFile(QString path) : path_(std::move(path)) {}
    ~NewFile() {
        if (!kept_) {
            QFile::remove(path_);
            QFile::remove(path_ + QStringLiteral("-journal"));
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void keep() { kept_ = true; }

private:
    QString path_;
    bool kept_ = false;
};

// Lays out a new table file: the data table, its description and the unique indexes,
// inside the caller's transaction.
struct TableBuilder {
    sqlite3* db;
    const QString& path;
    const TableSchema& schema;

    void run(const QString& sql) const { exec(db, sql, Failure::Create, path); }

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
            add.reset();
            add.bindInteger(1, static_cast<qint64>(i));
            add.bindText(2, field.name);
            add.bindText(3, fieldTypeName(field.type));
            add.bindInteger(4, field.size);
            add.bindInteger(5, field.required ? 1 : 0);
            add.run();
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
            add.reset();
            add.bindInteger(1, static_cast<qint64>(i));
            add.bindText(2, index.name);
            add.bindText(3, fields.join(QLatin1Char(';')));
            add.bindInteger(4, index.unique ? 1 : 0);
            add.bindInteger(5, index.primary ? 1 : 0);
            add.run();
            // SQLite guards unique keys itself; other orders are built in memory.
            if (index.unique) {
                run(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (%3)")
                        .arg(quoted(QStringLiteral("apteka_key_%1").arg(i)), table(),
                             keyColumns.join(QStringLiteral(", "))));
            }
        }
    }
};

// What SQLite's table list calls a type, for messages.
QString objectKind(const QString& type) {
    if (type == QLatin1String("view")) {
        return QStringLiteral("a view");
    }
    if (type == QLatin1String("virtual")) {
        return QStringLiteral("a virtual table");
    }
    if (type == QLatin1String("shadow")) {
        return QStringLiteral("a virtual table's shadow table");
    }
    return QStringLiteral("a %1").arg(type);
}

// Failures here are mostly SQLite finding a foreign or damaged file, or another
// process holding the file locked.
class SchemaReader {
public:
    SchemaReader(sqlite3* db, const QString& path)
        : db_(db), path_(path), snapshot_(db, Transaction::Kind::Read, Failure::File, path) {}

    TableSchema read() const {
        checkMarks();
        TableSchema schema;
        schema.tableName = tableNameForFile(path_);
        readFields(&schema);
        readIndexes(&schema);
        checkColumns(schema);
        return schema;
    }

private:
    [[noreturn]] void damaged(const QString& reason) const {
        throw FileError(notTableFile(path_, reason));
    }
    Statement query(const QString& sql) const { return Statement(db_, sql, Failure::File, path_); }

    void checkMarks() const {
        Statement id = query(QStringLiteral("PRAGMA application_id"));
        if (!id.next() || id.integerAt(0) != kApplicationId) {
            damaged(QStringLiteral("it is an SQLite database of another program"));
        }
        for (const char* name : {"apteka_fields", "apteka_indexes"}) {
            if (!existsAsTable(QLatin1String(name))) {
                damaged(QStringLiteral("it has no description of its fields and indexes"));
            }
        }
        // Made when the first number is given or the first booking journaled, so they may be
        // missing.
        existsAsTable(QStringLiteral("apteka_numbers"));
        existsAsTable(QStringLiteral("apteka_journal"));
    }

    // Whether the file holds something of that name; raises unless it is a plain table (a
    // view or a virtual table would run what another program put there).
    bool existsAsTable(const QString& name) const {
        Statement kind = query(QStringLiteral("SELECT type FROM pragma_table_list WHERE "
                                              "schema = 'main' AND name = ?1 COLLATE NOCASE"));
        kind.bindText(1, name);
        if (!kind.next()) {
            return false;
        }
        const QString type = kind.textAt(0);
        if (type != QLatin1String("table")) {
            damaged(QStringLiteral("'%1' is %2, not a table").arg(name, objectKind(type)));
        }
        return true;
    }

    void readFields(TableSchema* schema) const {
        Statement fields = query(QStringLiteral(
            "SELECT name, type, size, required FROM apteka_fields ORDER BY position"));
        while (fields.next()) {
            FieldDef field;
            field.name = fields.textAt(0);
            if (field.name.isEmpty() || !fieldTypeFromName(fields.textAt(1), &field.type) ||
                schema->fieldIndex(field.name) >= 0) {
                damaged(QStringLiteral("its field list is damaged at field '%1'").arg(field.name));
            }
            field.size = static_cast<int>(fields.integerAt(2));
            field.required = fields.integerAt(3) != 0;
            schema->fields.push_back(field);
        }
        if (schema->fields.empty()) {
            damaged(QStringLiteral("its field list is empty"));
        }
    }

    void readIndexes(TableSchema* schema) const {
        Statement indexes = query(QStringLiteral("SELECT name, fields, is_unique, is_primary FROM "
                                                 "apteka_indexes ORDER BY position"));
        while (indexes.next()) {
            IndexDef index;
            index.name = indexes.textAt(0);
            index.fields = indexes.textAt(1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            index.unique = indexes.integerAt(2) != 0;
            index.primary = indexes.integerAt(3) != 0;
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
        if (!existsAsTable(schema.tableName)) {
            damaged(QStringLiteral("it holds no table '%1'").arg(schema.tableName));
        }
        Statement columnNames = query(QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
        columnNames.bindText(1, schema.tableName);
        QSet<QString> columns;
        while (columnNames.next()) {
            columns.insert(columnNames.textAt(0).toCaseFolded());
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
    Transaction snapshot_;
};

} // namespace

void createTableFile(const QString& path, const TableSchema& schema) {
    validateSchema(schema, path);
    makeEmptyFile(path);
    NewFile file(path);
    const Connection db = connect(path, Failure::Create);
    Transaction transaction(db.get(), Transaction::Kind::Write, Failure::Create, path);
    const TableBuilder builder{db.get(), path, schema};
    builder.createTables();
    builder.describeFields();
    builder.describeIndexes();
    transaction.commit();
    file.keep();
}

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

TableSchema readSchema(sqlite3* db, const QString& path) {
    return SchemaReader(db, path).read();
}

} // namespace apteka::engine::sqlite
