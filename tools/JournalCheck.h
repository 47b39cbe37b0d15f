#pragma once

#include "data/engine/Journal.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace apteka::tools {

// Whether the stock journal of a store room and its balances tell one story. For each
// medicine (Lek_id), its entries in number order must chain (each one's balance before is the
// last one's after), each must add up (after - before = quantity), a reversal must take back
// an earlier entry of the same medicine with the opposite quantity, and the balance of its
// stock record (the first with that Lek_id, as the program shows it) must be the last entry's
// after. What comes before a medicine's first entry is its opening balance: a medicine never
// booked agrees, and so does a store room whose journal was never begun.
class JournalCheck {
public:
    // Reads the stock records and the journal of a place (a table directory or a server's
    // URI), as one state of them although clerks may book meanwhile.
    explicit JournalCheck(const QString& place);

    // How messages name the place.
    const QString& location() const { return location_; }
    // The medicines that have a stock record or entries.
    qint64 medicineCount() const { return static_cast<qint64>(medicines_.size()); }
    // One line per medicine where the two disagree, in Lek_id order: what is wrong, with the
    // entries' numbers; empty when they agree.
    QStringList faults() const;

private:
    struct Medicine {
        bool hasStockRecord = false;
        std::optional<qint64> balance; // the first stock record's, empty when it holds none
        engine::Journal entries;
    };
    static QStringList faultsOf(const Medicine& medicine);

    QString location_;
    QMap<qint64, Medicine> medicines_;
};

} // namespace apteka::tools
