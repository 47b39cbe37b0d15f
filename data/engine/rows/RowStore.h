#pragma once

#include "data/engine/Schema.h"

#include <QVariant>
#include <cstdint>
#include <string_view>
#include <vector>

namespace apteka::engine {

// All values of one field, one entry per row slot. Text is kept as UTF-8 in one
// buffer, each text after its length: a million rows cost about what the file
// holds, not a QVariant each. A text that repeats (a form, a country, a shelf) is
// kept once and shared by its rows, as long as the column's texts keep repeating.
class Column {
public:
    explicit Column(FieldType type);

    FieldType type() const { return type_; }
    TypeGroup group() const { return group_; }
    int size() const { return static_cast<int>(nulls_.size()); }

    bool isNull(int slot) const { return nulls_[size_t(slot)]; }
    int32_t integer(int slot) const { return ints_[slot]; }
    double real(int slot) const { return reals_[slot]; }
    std::string_view text(int slot) const { return textAt(textStarts_[slot]); }
    // Null as an invalid QVariant; int, double or QString otherwise.
    QVariant value(int slot) const;
    // The first slot from `from` on whose integer is `value`, null or not; size() when none is.
    int findInteger(int from, int32_t value) const;

    void reserve(size_t rows);
    void appendNull();
    void appendInteger(int32_t value);
    void appendReal(double value);
    void appendText(const char* utf8, size_t length);
    void append(const QVariant& value);
    // A value of another column of the same type group, without a QVariant between.
    void appendFrom(const Column& other, int slot);
    // Every value of another column of the same type group, its text bytes copied at once
    // (not shared with this column's).
    void appendAll(const Column& other);
    void set(int slot, const QVariant& value);

private:
    std::string_view textAt(uint32_t start) const {
        const char* at = chars_.data() + start;
        uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<uint8_t>(*at++);
            length |= uint32_t(byte & 0x7fU) << shift;
            if (byte < 0x80U)
                break;
        }
        return {at, length};
    }
    // Where a text's length starts in the buffer; 4 GiB of text, far beyond any table here.
    uint32_t keep(std::string_view bytes);
    uint32_t* sharedPlace(std::string_view bytes);
    void growShared();
    void store(int slot, const QVariant& value);

    FieldType type_;
    TypeGroup group_;
    std::vector<bool> nulls_;
    std::vector<int32_t> ints_;
    std::vector<double> reals_;
    std::vector<uint32_t> textStarts_;
    // Starts with the empty text, where null texts point.
    std::vector<char> chars_;
    // Where the texts kept so far start, while sharing pays, at places found from their
    // hashes (kNoText where none is); emptied for good once a column turns out to hold mostly
    // different texts.
    static constexpr uint32_t kNoText = 0xffffffffU;
    std::vector<uint32_t> sharedPlaces_;
    size_t sharedCount_ = 0;
    bool sharing_ = true;
    size_t textsSeen_ = 0;
};

// The rowids of a store's slots. While each is one past the one before, as a table file read in
// rowid order gives them, only the first and their count are kept.
class RowIds {
public:
    size_t size() const { return count_; }
    qint64 operator[](size_t slot) const {
        return listed_ ? ids_[slot] : qint64(quint64(first_) + slot);
    }
    // The last slot before `before` whose rowid is `rowid`, or -1.
    int find(qint64 rowid, size_t before) const;

    void reserve(size_t count);
    void add(qint64 rowid);
    void append(const RowIds& other);

private:
    void list();

    qint64 first_ = 0;
    size_t count_ = 0;
    size_t reserved_ = 0;
    bool listed_ = false;
    std::vector<qint64> ids_;
};

// Every row of a table file in memory, column by column. A slot is a row's place
// here; slots of deleted rows stay but are no longer live.
class RowStore {
public:
    RowStore() = default;
    explicit RowStore(const TableSchema& schema);

    int slotCount() const { return static_cast<int>(rowids_.size()); }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    const Column& column(int index) const { return columns_[index]; }
    qint64 rowid(int slot) const { return rowids_[size_t(slot)]; }
    bool isLive(int slot) const { return live_[size_t(slot)]; }

    void reserve(size_t rows);
    // Starts a row: the caller appends one value to every column right after.
    int beginRow(qint64 rowid);
    Column& mutableColumn(int index) { return columns_[index]; }

    // Whole rows, values in schema field order.
    int appendRow(qint64 rowid, const std::vector<QVariant>& values);
    // Every row of a store of the same schema, after these.
    void appendAll(const RowStore& other);
    void setRow(int slot, const std::vector<QVariant>& values);
    std::vector<QVariant> row(int slot) const;
    void kill(int slot) { live_[size_t(slot)] = false; }
    // Slot of a live row with this rowid, or -1 (linear; for rare lookups only).
    int findRowid(qint64 rowid) const;

private:
    std::vector<Column> columns_;
    RowIds rowids_;
    std::vector<bool> live_;
};

} // namespace apteka::engine
