#pragma once

#include "data/engine/rows/RowStore.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace apteka::dataset {

class Field;
class Table;

// A lookup field's results by key, as the lookup table held them when the cache was filled;
// the first record of a key wins. Numbers that lie close together are found by their place in
// an array, others through a hash; the results stay in a column, not a QVariant each.
class LookupCache {
public:
    // Moves on with every filling and every result followed, to a number no cache had before.
    using Mark = quint64;
    // A key's result as it was and as it is.
    struct Change {
        QVariant Key;
        QVariant Before;
        QVariant After;
    };
    // What a filling read: the rows of a table as they stood, through its key and result fields.
    struct Source {
        const Table* From;
        const Field* Key;
        const Field* Result;
        quint64 Rows;
    };

    LookupCache();

    // Scans the `scanned` slots of a lookup table's store in order; `keys` and `results` are its
    // columns.
    void fill(const engine::Column& keys, const engine::Column& results,
              const std::vector<int>& scanned);
    void clear();

    // Where the filling came from, when the one who filled it can follow that table's rows.
    const std::optional<Source>& source() const { return source_; }
    void setSource(std::optional<Source> source) { source_ = source; }
    // The record scanned at `slot`, still of `key` and in its place, now has `result`: its key's
    // entry follows when that record is the one it came from.
    void follow(const QVariant& key, int slot, const QVariant& result);

    Mark mark() const { return mark_; }
    // The results followed since the cache stood at `mark`, oldest first; nothing when it was
    // filled anew since, or the mark is older than the changes kept.
    std::optional<std::vector<Change>> changesSince(Mark mark) const;

    // The result for a key value: null when no record has it.
    QVariant value(const QVariant& key) const;
    // The same for a number, with no QVariant to make.
    QVariant valueOfNumber(qint64 key) const;
    // The entry of a number's result in results(), or -1.
    int entryOfNumber(qint64 key) const;
    const engine::Column& results() const { return results_; }

private:
    struct Followed {
        Mark Before;
        Change What;
    };

    void addNumber(qint64 key, const engine::Column& results, int slot);
    int entryOf(const QVariant& key) const;

    engine::Column results_{engine::FieldType::Integer};
    // The slot each entry was scanned at.
    std::vector<int> scannedAt_;
    // Dense numbers: entry of key `first_ + i` at `dense_[i]`, -1 for none.
    qint64 first_ = 0;
    std::vector<int> dense_;
    QHash<qint64, int> sparse_;
    QHash<QString, int> texts_;

    std::optional<Source> source_;
    Mark mark_ = 0;
    std::vector<Followed> followed_;
};

} // namespace apteka::dataset
