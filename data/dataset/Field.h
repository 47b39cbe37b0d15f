#pragma once

#include "data/dataset/LookupCache.h"
#include "data/engine/Schema.h"

#include <QString>
#include <QVariant>
#include <utility>

namespace apteka::dataset {

class Table;

using engine::FieldType;

// A field component of a table: its settings and access to its value in the
// table's current record (or, for the grid, in any row).
class Field {
public:
    enum class Kind { Data, Lookup };

    Field(Table* table, QString componentName, QString fieldName, Kind kind, FieldType type,
          int size = 0);

    Table* table() const { return table_; }
    const QString& name() const { return componentName_; }
    const QString& FieldName() const { return fieldName_; }
    bool IsLookup() const { return kind_ == Kind::Lookup; }
    FieldType DataType() const { return type_; }
    int Size() const { return size_; }

    QString DisplayLabel;
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    int MinValue = 0;
    int MaxValue = 0;
    // Characters; 0 means the default for the type (the size for text, 10 otherwise).
    int DisplayWidth = 0;

    // Lookup settings.
    QString KeyFields;
    Table* LookupDataSet = nullptr;
    QString LookupKeyFields;
    QString LookupResultField;

    // An integer field's bounds: its own when either is set, else its type's range.
    std::pair<qint64, qint64> IntegerBounds() const;
    QString DisplayName() const { return DisplayLabel.isEmpty() ? fieldName_ : DisplayLabel; }
    // The display width in characters: DisplayWidth when set, else the default for the type.
    int WidthInCharacters() const;
    bool CanModify() const { return !ReadOnly && kind_ == Kind::Data; }

    // Value in the current record: null (an invalid QVariant), int, double or QString.
    QVariant Value() const;
    bool IsNull() const { return !Value().isValid(); }
    int AsInteger() const;
    double AsFloat() const;
    QString AsString() const;
    // As shown: money in the locale's currency format, empty for null.
    QString DisplayText() const { return displayTextOf(Value()); }
    // As edited: money without the currency sign.
    QString EditText() const { return editTextOf(Value()); }
    QString displayTextOf(const QVariant& value) const;
    QString editTextOf(const QVariant& value) const;
    // Value in a row as the grid shows it (see Table::RowCount).
    QVariant ValueAt(int row) const;
    // Value in a record of the table's view, 0 to RecordCount() - 1.
    QVariant RecordValue(int record) const;

    void SetAsInteger(qint64 value);
    void SetAsFloat(double value);
    // Text fields are cut to their size.
    void SetAsString(const QString& value);
    void Clear();
    // Text typed into a control: empty means null; numbers follow the program's rules.
    void SetEditText(const QString& text);
    // Whether a typed character can belong to this field's text.
    bool IsValidChar(QChar c) const;

    // Lookup cache: filled by the owning table while it opens.
    void fillLookupCache();
    QVariant lookup(const QVariant& key) const { return lookupCache_.value(key); }
    const LookupCache& lookupCache() const { return lookupCache_; }

    // Binding to the table's storage, done while the table opens.
    int column() const { return column_; }
    void bindColumn(int column) { column_ = column; }
    int keyColumn() const { return keyColumn_; }
    void bindKeyColumn(int column) { keyColumn_ = column; }

private:
    void store(const QVariant& value);

    Table* table_;
    QString componentName_;
    QString fieldName_;
    Kind kind_;
    FieldType type_;
    int size_;
    int column_ = -1;
    int keyColumn_ = -1;
    LookupCache lookupCache_;
};

} // namespace apteka::dataset
