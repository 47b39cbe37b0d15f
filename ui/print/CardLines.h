#pragma once

#include "data/dataset/StockJournal.h"

#include <vector>

namespace apteka::ui {

// One line of a stock card: a journal entry, or a mark where the balance moved outside the
// program between two entries (the second found another balance than the first left).
struct CardLine {
    enum class Kind { Entry, ChangedOutside };

    Kind kind = Kind::Entry;
    dataset::JournalEntry entry; // an entry's line only
    // The balance before and after the line: for a mark, what the entries around it left and
    // found.
    qint64 before = 0;
    qint64 after = 0;

    static CardLine ofEntry(dataset::JournalEntry entry);
    static CardLine changedOutside(qint64 before, qint64 after);
};

// The entries in order, with a mark wherever an entry's "before" is not its predecessor's
// "after".
std::vector<CardLine> cardLines(dataset::Journal entries);

// The figures under a stock card for the entries of one period.
struct CardTotals {
    qint64 opening = 0;
    qint64 closing = 0;
    qint64 received = 0; // the positive quantities
    qint64 issued = 0;   // the negative ones, negative

    // A period without entries stands at `balance` from start to end.
    static CardTotals of(const dataset::Journal& entries, qint64 balance);
};

} // namespace apteka::ui
