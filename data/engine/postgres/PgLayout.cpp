#include "data/engine/postgres/PgLayout.h"

#include "data/engine/postgres/PgChanges.h"
#include "data/engine/postgres/PgJournal.h"
#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PgValues.h"
#include "data/errors/Errors.h"

#include <QSet>

#include <algorithm>

namespace apteka::engine::pg {

namespace {

// Rows go to COPY in chunks of this many.
constexpr size_t kCopyChunk = 1000;
// PostgreSQL cuts longer identifiers, which would make two fields one column.
constexpr int kLongestIdentifier = 63;

QString sqlType(FieldType type) {
    switch (typeGroup(type)) {
    case TypeGroup::Text:
        return QStringLiteral("text");
    // SmallInt too: the program checks the 16-bit range, and generated tables go past it.
    case TypeGroup::Integer:
        return QStringLiteral("integer");
    case TypeGroup::Float:
        return QStringLiteral("double precision");
    }
    return QStringLiteral("text");
}

QString constraintName(const QString& table, size_t position) {
    return QStringLiteral("%1_key_%2").arg(table).arg(position);
}

bool isReservedColumn(const QString& key) {
    // The file engine's row id names, so that a table can move to files and back, and the
    // server's own system columns.
    static const QSet<QString> reserved{
        QStringLiteral("rowid"),    QStringLiteral("_rowid_"), QStringLiteral("oid"),
        QStringLiteral("tableoid"), QStringLiteral("xmin"),    QStringLiteral("xmax"),
        QStringLiteral("cmin"),     QStringLiteral("cmax"),    QStringLiteral("ctid")};
    return reserved.contains(key) || key.startsWith(QLatin1String("apteka_"));
}

void validate(const QString& fileName, const TableSchema& schema, const QString& label) {
    const auto refuse = [&](const QString& reason) {
        throw DatabaseError(QStringLiteral("Cannot create table %1: %2").arg(label, reason));
    };
    const QString table = tableNameForFile(fileName);
    if (table.isEmpty() || table.startsWith(QLatin1String("apteka_")) ||
        table.startsWith(QLatin1String("pg_"), Qt::CaseInsensitive) ||
        table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
        table.toUtf8().size() > kLongestIdentifier - 8) {
        refuse(QStringLiteral("the file name does not give a usable table name"));
    }
    if (!schema.tableName.isEmpty() && schema.tableName != table) {
        refuse(QStringLiteral("the table '%1' must be kept under the name of its file '%2'")
                   .arg(schema.tableName, fileName));
    }
    checkDescription(
        schema,
        [](const QString& key) {
            return key.toUtf8().size() > kLongestIdentifier || isReservedColumn(key);
        },
        refuse);
}

// Whether the database holds the description tables.
bool isDescribed(Session& session) {
    return !session.exec(QStringLiteral("SELECT to_regclass('apteka_fields')")).isNull(0, 0);
}

// The description tables, made when missing.
void createDescriptionTables(Session& session) {
    session.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS apteka_fields (table_name text NOT NULL, position integer "
        "NOT NULL, name text NOT NULL, type text NOT NULL, size integer NOT NULL, required "
        "boolean NOT NULL, PRIMARY KEY (table_name, position))"));
    session.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS apteka_indexes (table_name text NOT NULL, position integer "
        "NOT NULL, name text NOT NULL, fields text NOT NULL, is_unique boolean NOT NULL, "
        "is_primary boolean NOT NULL, PRIMARY KEY (table_name, position))"));
    session.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS apteka_numbers (table_name text NOT NULL, field text NOT "
        "NULL, highest bigint NOT NULL, PRIMARY KEY (table_name, field))"));
    ServerJournal::create(session);
    ChangeCounter::create(session);
}

} // namespace

QString rowidColumn() {
    return QStringLiteral("apteka_rowid");
}

QString tableLabel(const QString& table, const QString& uri) {
    return QStringLiteral("'%1' at %2").arg(table, uri);
}

void createTable(Session& session, const QString& fileName, const TableSchema& schema) {
    const QString table = tableNameForFile(fileName);
    const QString label = tableLabel(table, session.uri());
    validate(fileName, schema, label);
    if (!existingTables(session, {table}).isEmpty()) {
        throw FileError(QStringLiteral("Cannot create table %1: it already exists").arg(label));
    }
    createDescriptionTables(session);

    QStringList columns{rowidColumn() +
                        QStringLiteral(" bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY")};
    for (const FieldDef& field : schema.fields) {
        columns << quoted(field.name) + QLatin1Char(' ') + sqlType(field.type);
    }
    for (size_t i = 0; i < schema.indexes.size(); ++i) {
        const IndexDef& index = schema.indexes[i];
        if (!index.unique) {
            continue;
        }
        QStringList keyColumns;
        for (const QString& name : index.fields) {
            keyColumns << quoted(schema.fields[schema.fieldIndex(name)].name);
        }
        columns << QStringLiteral("CONSTRAINT %1 UNIQUE (%2)")
                       .arg(quoted(constraintName(table, i)),
                            keyColumns.join(QStringLiteral(", ")));
    }
    session.exec(QStringLiteral("CREATE TABLE %1 (%2)")
                     .arg(quoted(table), columns.join(QStringLiteral(", "))));

    for (size_t i = 0; i < schema.fields.size(); ++i) {
        const FieldDef& field = schema.fields[i];
        session.exec(QStringLiteral("INSERT INTO apteka_fields VALUES ($1, $2, $3, $4, $5, $6)"),
                     Params()
                         .add(table)
                         .add(qint64(i))
                         .add(field.name)
                         .add(fieldTypeName(field.type))
                         .add(qint64(field.size))
                         .add(QString::fromLatin1(field.required ? "true" : "false")));
    }
    for (size_t i = 0; i < schema.indexes.size(); ++i) {
        const IndexDef& index = schema.indexes[i];
        QStringList fields;
        for (const QString& name : index.fields) {
            fields << schema.fields[schema.fieldIndex(name)].name;
        }
        session.exec(QStringLiteral("INSERT INTO apteka_indexes VALUES ($1, $2, $3, $4, $5, $6)"),
                     Params()
                         .add(table)
                         .add(qint64(i))
                         .add(index.name)
                         .add(fields.join(QLatin1Char(';')))
                         .add(QString::fromLatin1(index.unique ? "true" : "false"))
                         .add(QString::fromLatin1(index.primary ? "true" : "false")));
    }
}

void dropTable(Session& session, const QString& table) {
    session.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(table)));
    if (!isDescribed(session)) {
        return;
    }
    // A database described before the journal came may have none.
    ServerJournal::create(session);
    for (const char* description :
         {"apteka_fields", "apteka_indexes", "apteka_numbers", "apteka_journal"}) {
        session.exec(QStringLiteral("DELETE FROM %1 WHERE table_name = $1")
                         .arg(QString::fromLatin1(description)),
                     Params().add(table));
    }
    if (ChangeCounter::kept(session)) {
        session.exec(QStringLiteral("DELETE FROM apteka_changes WHERE table_name = $1"),
                     Params().add(table));
    }
}

QStringList existingTables(Session& session, const QStringList& tables) {
    QStringList existing;
    const bool described = isDescribed(session);
    for (const QString& table : tables) {
        const bool stored =
            !session
                 .exec(QStringLiteral("SELECT to_regclass(quote_ident($1))"), Params().add(table))
                 .isNull(0, 0);
        const bool inDescription =
            described &&
            session.exec(QStringLiteral("SELECT 1 FROM apteka_fields WHERE table_name = $1"),
                         Params().add(table))
                    .rows() > 0;
        if (stored || inDescription) {
            existing << table;
        }
    }
    return existing;
}

void copyRows(Session& session, const TableSchema& schema, size_t count,
              const std::function<std::vector<QVariant>(size_t)>& row) {
    QStringList columns;
    for (const FieldDef& field : schema.fields) {
        columns << quoted(field.name);
    }
    size_t next = 0;
    session.copyIn(QStringLiteral("COPY %1 (%2) FROM STDIN")
                       .arg(quoted(schema.tableName), columns.join(QStringLiteral(", "))),
                   [&](QByteArray* chunk) {
                       chunk->clear();
                       for (const size_t end = std::min(count, next + kCopyChunk); next < end;
                            ++next) {
                           const std::vector<QVariant> values = row(next);
                           for (size_t i = 0; i < schema.fields.size(); ++i) {
                               if (i > 0) {
                                   chunk->append('\t');
                               }
                               appendCopyValue(chunk, schema.fields[i], values[i]);
                           }
                           chunk->append('\n');
                       }
                       return !chunk->isEmpty();
                   });
}

QString violatedIndexLabel(const TableSchema& schema, const QString& constraint) {
    for (size_t i = 0; i < schema.indexes.size(); ++i) {
        if (schema.indexes[i].unique && constraint == constraintName(schema.tableName, i)) {
            return indexLabel(schema.indexes[i]);
        }
    }
    return QStringLiteral("a unique index");
}

} // namespace apteka::engine::pg
