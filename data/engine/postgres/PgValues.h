#pragma once

#include "data/engine/Schema.h"
#include "data/engine/rows/RowStore.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace apteka::engine::pg {

// Values between the program and the server. Every column is read through a cast to a wire
// type (int8, float8, text), so a column another program widened or narrowed still reads;
// values come in the binary form. A value wider than its field can hold (an integer beyond
// 32 bits, a number a double does not hold exactly, an infinity) is a misfit: it reads as
// empty, or is refused, as on table files.
enum class Wire {
    Int8,   // integer columns
    Float8, // real and double precision columns of number fields
    Digits, // numeric columns, as text, so that every digit is seen
    Text,
};

// How a column of this type is read for a field of the group.
Wire wireFor(TypeGroup group, const QString& columnType);

// The select-list entry of a field: its quoted column cast to the wire type.
QString selectExpression(const FieldDef& field, Wire wire);

// A value in the text form a parameter takes; nullopt for null. Raises DatabaseError when
// it does not fit the field's type (the same text as the file engine's), or is text with a NUL
// character, which the server's text cannot hold.
std::optional<QByteArray> parameterValue(const FieldDef& field, const QVariant& value);

// Appends a value in the text form of COPY FROM (tab-separated, \N for null, escaped).
void appendCopyValue(QByteArray* line, const FieldDef& field, const QVariant& value);

// A value in the binary wire form; `length` -1 is null, and so is a misfit.
void appendBinary(Column& column, TypeGroup group, Wire wire, const char* data, int length);
QVariant binaryValue(TypeGroup group, Wire wire, const char* data, int length);
// What keeps a value from being read as the group holds it, as the end of a sentence ("is not
// a number"), and in `shown` the value as a message shows it; empty when nothing does.
QString misfit(TypeGroup group, Wire wire, const char* data, int length, QString* shown);

// Whether a stored value still is what was read before (nulls equal only nulls).
bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected);

} // namespace apteka::engine::pg
