#pragma once

#include <QString>
#include <optional>

namespace apteka::engine::pg {

class Session;

// What a reading of a table saw of it besides its rows; equal stamps, the same rows.
struct TableStamp {
    // The table's rows in the catalogue (itself, its columns, its triggers): an ALTER, a
    // trigger disabled or the table made anew all change it.
    QString shape;
    // A change counter keeps count of the table's writes; otherwise nothing tells them and
    // every reading must read the rows again.
    bool counted = false;
    qint64 version = 0;
    // Written anew with every count: a counter taken back by a failover that lost a commit
    // and then counted up again by other writes does not read as before.
    QString mark;
    // Of the shape, read with the stamp: about how many rows the table holds.
    qint64 estimatedRows = 0;

    bool operator==(const TableStamp& other) const {
        return shape == other.shape && counted == other.counted && version == other.version &&
               mark == other.mark;
    }
};

// The change counters of a store room's tables: `apteka_changes` holds one per table, and
// triggers that every table made here carries count each transaction that writes the table,
// whoever writes it (this program, another workstation, psql), once, when it commits. The
// count is taken at the commit, so that writers do not wait for each other longer than a
// commit lasts.
class ChangeCounter {
public:
    // The counters' table and the triggers' function, when missing.
    static void create(Session& session);
    // Counts the writes of `table` from now on; inside the caller's transaction.
    static void install(Session& session, const QString& table);
    // Whether the database keeps counters at all (one made before them keeps none).
    static bool kept(Session& session);
    // The stamp of `table` as the current transaction sees it; `kept` tells whether the
    // counters' table is there to be read.
    static TableStamp stamp(Session& session, const QString& table, bool kept);
    // Inside a write's transaction, after its last statement on `table`: the stamp the table
    // has with this write, when `before` is what it was read as and no other writer has been
    // counted since; nullopt otherwise. The count is taken now, not at the commit.
    static std::optional<TableStamp> afterOwnWrite(Session& session, const QString& table,
                                                   const TableStamp& before);
};

} // namespace apteka::engine::pg
