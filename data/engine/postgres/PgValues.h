#pragma once

#include "data/engine/Schema.h"
#include "data/engine/rows/RowStore.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace apteka::engine::pg {

// Values between the program and the server. Every column is read through a cast to one
// wire type per type group (int8, float8, text), so a column another program widened or
// narrowed still reads; values come in the binary form.

// The select-list entry of a field: its quoted column cast to the group's wire type.
QString selectExpression(const FieldDef& field);

// A value in the text form a parameter takes; nullopt for null. Raises DatabaseError when
// it does not fit the field's type (the same text as the file engine's).
std::optional<QByteArray> parameterValue(const FieldDef& field, const QVariant& value);

// Appends a value in the text form of COPY FROM (tab-separated, \N for null, escaped).
void appendCopyValue(QByteArray* line, const FieldDef& field, const QVariant& value);

// A value in the binary wire form of its group; `length` -1 is null. Integers beyond 32
// bits are clamped, as the file engine does.
void appendBinary(Column& column, TypeGroup group, const char* data, int length);
QVariant binaryValue(TypeGroup group, const char* data, int length);

// Whether a stored value still is what was read before (nulls equal only nulls).
bool sameValue(TypeGroup group, const QVariant& stored, const QVariant& expected);

} // namespace apteka::engine::pg
