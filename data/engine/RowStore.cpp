#include "data/engine/RowStore.h"

#include "data/engine/Utf8Text.h"
#include "data/errors/Errors.h"

#include <limits>

namespace apteka::engine {

Column::Column(FieldType type) : type_(type), group_(typeGroup(type)) {}

QVariant Column::value(int slot) const {
    // Checked first, because a null slot still holds a filler or its former value, which would
    // read as a real one.
    if (isNull(slot)) {
        return {};
    }
    switch (group_) {
    case TypeGroup::Integer:
        return QVariant(ints_[slot]);
    case TypeGroup::Float:
        return QVariant(reals_[slot]);
    case TypeGroup::Text:
        return QVariant(decodedText(text(slot)));
    }
    return {};
}

void Column::reserve(size_t rows) {
    nulls_.reserve(rows);
    switch (group_) {
    case TypeGroup::Integer:
        ints_.reserve(rows);
        break;
    case TypeGroup::Float:
        reals_.reserve(rows);
        break;
    case TypeGroup::Text:
        texts_.reserve(rows);
        break;
    }
}

void Column::appendNull() {
    nulls_.push_back(1);
    switch (group_) {
    case TypeGroup::Integer:
        ints_.push_back(0);
        break;
    case TypeGroup::Float:
        reals_.push_back(0.0);
        break;
    case TypeGroup::Text:
        texts_.push_back({0, 0});
        break;
    }
}

void Column::appendInteger(int32_t value) {
    nulls_.push_back(0);
    ints_.push_back(value);
}

void Column::appendReal(double value) {
    nulls_.push_back(0);
    reals_.push_back(value);
}

Column::TextRef Column::place(size_t length) const {
    if (chars_.size() + length > std::numeric_limits<uint32_t>::max())
        throw DatabaseError(QStringLiteral("The table holds more text than fits in memory"));
    return {static_cast<uint32_t>(chars_.size()), static_cast<uint32_t>(length)};
}

void Column::appendText(const char* utf8, size_t length) {
    const TextRef ref = place(length);
    nulls_.push_back(0);
    texts_.push_back(ref);
    chars_.insert(chars_.end(), utf8, utf8 + length);
}

void Column::append(const QVariant& value) {
    appendNull();
    store(static_cast<int>(nulls_.size()) - 1, value);
}

void Column::appendFrom(const Column& other, int slot) {
    if (other.isNull(slot)) {
        appendNull();
        return;
    }
    switch (group_) {
    case TypeGroup::Integer:
        appendInteger(other.ints_[slot]);
        return;
    case TypeGroup::Float:
        appendReal(other.reals_[slot]);
        return;
    case TypeGroup::Text: {
        const std::string_view bytes = other.text(slot);
        appendText(bytes.data(), bytes.size());
        return;
    }
    }
}

void Column::set(int slot, const QVariant& value) {
    store(slot, value);
}

void Column::store(int slot, const QVariant& value) {
    if (value.isNull() || !value.isValid()) {
        nulls_[slot] = 1;
        return;
    }
    switch (group_) {
    case TypeGroup::Integer:
        ints_[slot] = value.toInt();
        break;
    case TypeGroup::Float:
        reals_[slot] = value.toDouble();
        break;
    case TypeGroup::Text: {
        // A changed text goes to the end of the buffer; the old bytes stay unused.
        const QByteArray bytes = value.toString().toUtf8();
        texts_[slot] = place(size_t(bytes.size()));
        chars_.insert(chars_.end(), bytes.constData(), bytes.constData() + bytes.size());
        break;
    }
    }
    nulls_[slot] = 0;
}

RowStore::RowStore(const TableSchema& schema) {
    columns_.reserve(schema.fields.size());
    for (const FieldDef& f : schema.fields) {
        columns_.emplace_back(f.type);
    }
}

void RowStore::reserve(size_t rows) {
    rowids_.reserve(rows);
    live_.reserve(rows);
    for (Column& c : columns_) {
        c.reserve(rows);
    }
}

int RowStore::beginRow(qint64 rowid) {
    rowids_.push_back(rowid);
    live_.push_back(1);
    return static_cast<int>(rowids_.size()) - 1;
}

int RowStore::appendRow(qint64 rowid, const std::vector<QVariant>& values) {
    const int slot = beginRow(rowid);
    for (size_t i = 0; i < columns_.size(); ++i) {
        // A short list gives nulls for the rest, so that every column gains the slot; setRow()
        // leaves such columns unchanged instead.
        columns_[i].append(i < values.size() ? values[i] : QVariant());
    }
    return slot;
}

void RowStore::setRow(int slot, const std::vector<QVariant>& values) {
    for (size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
        columns_[i].set(slot, values[i]);
    }
}

std::vector<QVariant> RowStore::row(int slot) const {
    std::vector<QVariant> values;
    values.reserve(columns_.size());
    for (const Column& c : columns_) {
        values.push_back(c.value(slot));
    }
    return values;
}

int RowStore::findRowid(qint64 rowid) const {
    // Newest slot first. kill() leaves the row id in place, so an id deleted and added again has
    // two slots, and the dead one must be passed over.
    for (int slot = slotCount() - 1; slot >= 0; --slot) {
        if (rowids_[slot] == rowid && live_[slot]) {
            return slot;
        }
    }
    return -1;
}

} // namespace apteka::engine
