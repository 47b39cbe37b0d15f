#pragma once

// Where the field types meet SQLite's storage classes: the one place values are read
// from and bound to a table file. Included inside data/engine only.

#include "data/engine/Schema.h"
#include "data/engine/rows/RowStore.h"
#include "data/engine/sqlite/Sqlite.h"

#include <QVariant>

namespace apteka::engine::sqlite {

// Whatever another program stored in a column, the value read belongs to the field's
// type group: numbers kept as text are parsed, text of blanks only is null, and a value the
// group cannot hold (see misfit) reads as null too.
void appendValue(Column& column, TypeGroup group, sqlite3_value* value);
// The same value as a QVariant of the kind Column::value gives.
QVariant variantAt(TypeGroup group, sqlite3_value* value);

// What keeps a stored value from being read as the group holds it, as the end of a sentence
// ("is not an integer"); empty when nothing does. A number field cannot hold text that is no
// number, an integer field neither a fraction nor a number beyond 32 bits.
QString misfit(TypeGroup group, sqlite3_value* value);
// The stored value as a message shows it: text in quotes, a blob in hex, cut when long.
QString quotedValue(sqlite3_value* value);
// What keeps a stored value from arriving in another place as it is stored, as the end of a
// sentence; empty when nothing does. Beside a misfit, that is a value the group reads only by
// converting it: a number kept as text or bytes, blanks read as empty, bytes or text that is
// not UTF-8 or holds a NUL in a text field. `shown` is the value as the message shows it (text
// that would not show as it is stored in hex).
QString unkept(TypeGroup group, sqlite3_value* value, QString* shown);

// Binds a value as the field's type stores it; raises DatabaseError for a value the
// field cannot hold.
void bindValue(Statement& statement, int position, const FieldDef& field, const QVariant& value);

// Whether two values are the same as the field's group stores them; a value the field
// cannot hold is never the same as another.
bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected);

} // namespace apteka::engine::sqlite
