#pragma once

#include "data/engine/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

namespace apteka::engine::pg {

class Session;

// The tables of a store room in one PostgreSQL database. Each table is named after its
// file's stem, one column per field named exactly as the field, plus the hidden identity
// column `apteka_rowid` as the row id; unique indexes are UNIQUE constraints named
// `<table>_key_<position>`. The description lives in three tables shared by all of them,
// each row naming its table: apteka_fields, apteka_indexes and apteka_numbers; beside them
// the journal (PgJournal.h) and the change counters (PgChanges.h).
QString rowidColumn();

// How messages name a table: 'sklad' at postgresql://server/apteka.
QString tableLabel(const QString& table, const QString& uri);

// Creates an empty table and its description inside the caller's transaction; raises
// DatabaseError "Cannot create table ...: reason" (FileError when it exists already). Its
// writes are counted once ChangeCounter::install is called for it: a table filled first is
// filled faster.
void createTable(Session& session, const QString& fileName, const TableSchema& schema);
// Drops a table with its description and recorded numbers, inside the caller's transaction.
void dropTable(Session& session, const QString& table);
// The ones of `tables` that the database holds (as tables or in the description).
QStringList existingTables(Session& session, const QStringList& tables);

// Adds `count` rows by COPY, inside the caller's transaction; `row(i)` gives the i-th in field
// order. Values that do not fit their field raise DatabaseError; the server's refusal (a
// duplicate key) raises ServerError.
void copyRows(Session& session, const TableSchema& schema, size_t count,
              const std::function<std::vector<QVariant>(size_t)>& row);

// The index a UNIQUE constraint made by createTable stands for, as messages name it
// ("index 'Номер'", "the index on A;B"); "a unique index" for any other constraint.
QString violatedIndexLabel(const TableSchema& schema, const QString& constraint);

} // namespace apteka::engine::pg
