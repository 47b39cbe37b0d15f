#pragma once

// Where the field types meet SQLite's storage classes: the one place values are read
// from and bound to a table file. Included inside data/engine only.

#include "data/engine/RowStore.h"
#include "data/engine/Schema.h"
#include "data/engine/Sqlite.h"

#include <QVariant>

namespace apteka::engine::sqlite {

// Whatever another program stored in a column, the value read belongs to the field's
// type group: numbers kept as text are parsed, anything that does not parse reads as null.
void appendValue(Column& column, TypeGroup group, sqlite3_value* value);
// The same value as a QVariant of the kind Column::value gives.
QVariant variantAt(TypeGroup group, sqlite3_value* value);

// Binds a value as the field's type stores it; raises DatabaseError for a value the
// field cannot hold.
void bindValue(Statement& statement, int position, const FieldDef& field, const QVariant& value);

// Whether two values are the same as the field's group stores them; a value the field
// cannot hold is the same as none.
bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected);

} // namespace apteka::engine::sqlite
