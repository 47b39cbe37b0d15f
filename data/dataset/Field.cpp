#include "data/dataset/Field.h"

#include "data/dataset/Conversions.h"
#include "data/dataset/Table.h"
#include "data/errors/Errors.h"

#include <QLocale>
#include <cmath>
#include <limits>
#include <utility>

namespace apteka::dataset {

using engine::TypeGroup;

namespace {

// Takes the value as text because integer and floating callers print it differently.
ConversionError outOfRange(const Field& field, const QString& value) {
    const auto [low, high] = field.IntegerBounds();
    return ConversionError(
        QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
            .arg(value, field.DisplayName(), QString::number(low), QString::number(high)));
}

} // namespace

Field::Field(Table* table, QString componentName, QString fieldName, Kind kind, FieldType type,
             int size)
    : table_(table), componentName_(std::move(componentName)), fieldName_(std::move(fieldName)),
      kind_(kind), type_(type), size_(size) {}

// Zero in both settings means unset. If either is non-zero, both apply and replace the type's
// range: 0 and 1000 allow 0 to 1000, and a maximum set alone leaves 0 as the minimum.
std::pair<qint64, qint64> Field::IntegerBounds() const {
    if (MinValue != 0 || MaxValue != 0)
        return {MinValue, MaxValue};
    if (type_ == FieldType::SmallInt)
        return {-32768, 32767};
    return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
}

int Field::WidthInCharacters() const {
    if (DisplayWidth > 0)
        return DisplayWidth;
    return type_ == FieldType::String ? size_ : 10;
}

QVariant Field::Value() const {
    return table_->currentValue(this);
}

QVariant Field::ValueAt(int row) const {
    return table_->rowValue(row, this);
}

QVariant Field::RecordValue(int record) const {
    return table_->recordValue(record, this);
}

// Null reads as 0, so a caller that must tell the two apart has to ask IsNull. A text field's
// value is parsed and may raise ConversionError.
int Field::AsInteger() const {
    const QVariant value = Value();
    if (!value.isValid())
        return 0;
    if (engine::typeGroup(type_) == TypeGroup::Text)
        return parseInteger(value.toString());
    return value.toInt();
}

double Field::AsFloat() const {
    const QVariant value = Value();
    if (!value.isValid())
        return 0;
    if (engine::typeGroup(type_) == TypeGroup::Text)
        return parseFloat(value.toString());
    return value.toDouble();
}

// Floats are written with a point whatever the locale; text meant for the user comes from
// displayTextOf or editTextOf.
QString Field::AsString() const {
    const QVariant value = Value();
    if (!value.isValid())
        return {};
    if (engine::typeGroup(type_) == TypeGroup::Float)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QString Field::displayTextOf(const QVariant& value) const {
    if (!value.isValid())
        return {};
    if (type_ == FieldType::Currency)
        return QLocale().toCurrencyString(value.toDouble());
    return editTextOf(value);
}

QString Field::editTextOf(const QVariant& value) const {
    if (!value.isValid())
        return {};
    switch (engine::typeGroup(type_)) {
    case TypeGroup::Integer:
        return QString::number(value.toLongLong());
    case TypeGroup::Float:
        // Group separators are taken out because tryParseFloat rejects them: where 1234.5 is
        // written "1.234,5", the edit text is "1234,5", which can be read back.
        return QLocale().toString(value.toDouble(), 'g', 15).remove(QLocale().groupSeparator());
    case TypeGroup::Text:
        break;
    }
    return value.toString();
}

void Field::store(const QVariant& value) {
    if (kind_ == Kind::Lookup)
        throw DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()));
    table_->setCurrentValue(this, value);
}

void Field::SetAsInteger(qint64 value) {
    switch (engine::typeGroup(type_)) {
    case TypeGroup::Integer: {
        // Printed as integers, every digit: a double would round large ones.
        const auto [low, high] = IntegerBounds();
        if (value < low || value > high)
            throw outOfRange(*this, QString::number(value));
        // The cast loses nothing, since the bounds just checked always lie within int.
        store(int(value));
        return;
    }
    case TypeGroup::Float:
        store(double(value));
        return;
    case TypeGroup::Text:
        SetAsString(QString::number(value));
        return;
    }
}

// For an integer field the value is rounded first and checked afterwards, so with bounds 0 to 1000
// a value of 1000.4 is stored as 1000 and 1000.6 is refused.
void Field::SetAsFloat(double value) {
    switch (engine::typeGroup(type_)) {
    case TypeGroup::Integer:
        // Rounding a value past every 64-bit integer (or not a number) has no result.
        if (!(std::abs(value) < 0x1p62))
            throw outOfRange(*this, QString::number(value, 'g', 15));
        SetAsInteger(qRound64(value));
        return;
    case TypeGroup::Float:
        store(value);
        return;
    case TypeGroup::Text:
        SetAsString(QString::number(value, 'g', 15));
        return;
    }
}

// Numeric fields go on to SetEditText, which comes back here only for text fields, so the two
// can't call each other endlessly.
void Field::SetAsString(const QString& value) {
    switch (engine::typeGroup(type_)) {
    case TypeGroup::Text:
        store(size_ > 0 ? value.left(size_) : value);
        return;
    case TypeGroup::Integer:
    case TypeGroup::Float:
        SetEditText(value);
        return;
    }
}

void Field::Clear() {
    store(QVariant());
}

void Field::SetEditText(const QString& text) {
    // Only numeric fields become null on empty text; a text field passes the empty string on to
    // store().
    if (text.isEmpty() && engine::typeGroup(type_) != TypeGroup::Text) {
        Clear();
        return;
    }
    switch (engine::typeGroup(type_)) {
    case TypeGroup::Integer: {
        int32_t value = 0;
        // Two checks follow one another: this one refuses what isn't a 32-bit integer, then
        // SetAsInteger applies the field's bounds. With a maximum of 1000, "1001" parses here and
        // fails there.
        if (!tryParseInteger(text, &value))
            throw ConversionError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                                      .arg(text, DisplayName()));
        SetAsInteger(value);
        return;
    }
    case TypeGroup::Float: {
        double value = 0;
        if (!tryParseFloat(text, &value))
            throw ConversionError(
                QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                    .arg(text, DisplayName()));
        SetAsFloat(value);
        return;
    }
    case TypeGroup::Text:
        SetAsString(text);
        return;
    }
}

// Judges a character without its place in the text: "1-2" passes one character at a time and is
// refused by SetEditText.
bool Field::IsValidChar(QChar c) const {
    switch (engine::typeGroup(type_)) {
    case TypeGroup::Integer:
        return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9');
    case TypeGroup::Float: {
        const QLocale locale;
        return c == u'+' || c == u'-' || (c >= u'0' && c <= u'9') || c == u'e' || c == u'E' ||
               QString(c) == locale.decimalPoint();
    }
    case TypeGroup::Text:
        break;
    }
    return true;
}

void Field::fillLookupCache() {
    Table* lookupTable = LookupDataSet;
    const bool wasOpen = lookupTable->Active();
    lookupTable->Open();
    const Field* key = lookupTable->FindField(LookupKeyFields);
    const Field* result = lookupTable->FindField(LookupResultField);
    if (!key || !result) {
        if (!wasOpen)
            lookupTable->Close();
        throw DatabaseError(
            QStringLiteral("Field '%1' not found").arg(!key ? LookupKeyFields : LookupResultField));
    }
    Table::HeldControls held(*lookupTable);
    lookupTable->First();
    lookupTable->refreshCache(lookupCache_, key, result);
    lookupTable->Last();
    held.release();
    if (!wasOpen)
        lookupTable->Close();
}

} // namespace apteka::dataset
