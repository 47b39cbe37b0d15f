#pragma once

#include "data/engine/Schema.h"
#include "data/engine/postgres/PgValues.h"
#include "data/engine/rows/RowStore.h"
#include "data/errors/Errors.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace apteka::engine::pg {

// The binary COPY stream, read row by row: the header, then per row a field count and each
// field's length (-1 for null) and bytes, all big-endian.
class CopyRows {
public:
    // `check`, when given, sees every value (row id, field, bytes) before it is kept.
    using Check = std::function<void(qint64, size_t, const char*, int)>;
    CopyRows(RowStore& store, const TableSchema& schema, const std::vector<Wire>& wires,
             const QString& label, Check check = {})
        : store_(store), label_(label), wires_(wires), check_(std::move(check)) {
        for (const FieldDef& field : schema.fields) {
            groups_.push_back(typeGroup(field.type));
        }
    }

    void take(const char* data, int length) {
        at_ = data;
        end_ = data + length;
        if (!headerRead_) {
            readHeader();
        }
        while (at_ < end_) {
            const int fields = static_cast<int16_t>(integer(2));
            if (fields == -1) {
                return;
            }
            if (fields != static_cast<int>(groups_.size()) + 1 || integer(4) != 8) {
                damaged();
            }
            const auto rowid = static_cast<qint64>(integer(8));
            store_.beginRow(rowid);
            for (size_t i = 0; i < groups_.size(); ++i) {
                const int size = static_cast<int32_t>(integer(4));
                need(std::max(size, 0));
                if (check_) {
                    check_(rowid, i, at_, size);
                }
                appendBinary(store_.mutableColumn(static_cast<int>(i)), groups_[i], wires_[i], at_,
                             size);
                at_ += std::max(size, 0);
            }
        }
    }

private:
    static constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";

    void readHeader() {
        need(sizeof kCopySignature + 8);
        if (std::memcmp(at_, kCopySignature, sizeof kCopySignature) != 0) {
            damaged();
        }
        at_ += sizeof kCopySignature;
        integer(4);
        const int extension = static_cast<int32_t>(integer(4));
        need(std::max(extension, 0));
        at_ += std::max(extension, 0);
        headerRead_ = true;
    }
    void need(int bytes) const {
        if (end_ - at_ < bytes) {
            damaged();
        }
    }
    uint64_t integer(int bytes) {
        need(bytes);
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | static_cast<unsigned char>(at_[i]);
        }
        at_ += bytes;
        return value;
    }
    [[noreturn]] void damaged() const {
        throw FileError(
            QStringLiteral("Cannot read table %1: the server sent rows in an unexpected form")
                .arg(label_));
    }

    RowStore& store_;
    const QString& label_;
    std::vector<TypeGroup> groups_;
    const std::vector<Wire>& wires_;
    Check check_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    bool headerRead_ = false;
};

} // namespace apteka::engine::pg
