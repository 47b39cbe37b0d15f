#include "CardLines.h"

namespace apteka::ui {

CardLine CardLine::ofEntry(const dataset::JournalEntry& entry) {
    CardLine line;
    line.entry = entry;
    line.before = entry.before;
    line.after = entry.after;
    return line;
}

CardLine CardLine::changedOutside(qint64 before, qint64 after) {
    CardLine line;
    line.kind = Kind::ChangedOutside;
    line.before = before;
    line.after = after;
    return line;
}

std::vector<CardLine> cardLines(const dataset::Journal& entries) {
    std::vector<CardLine> lines;
    lines.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].before != entries[i - 1].after)
            lines.push_back(CardLine::changedOutside(entries[i - 1].after, entries[i].before));
        lines.push_back(CardLine::ofEntry(entries[i]));
    }
    return lines;
}

CardTotals CardTotals::of(const dataset::Journal& entries, qint64 balance) {
    CardTotals totals;
    totals.opening = entries.empty() ? balance : entries.front().before;
    totals.closing = entries.empty() ? balance : entries.back().after;
    for (const dataset::JournalEntry& entry : entries)
        (entry.quantity > 0 ? totals.received : totals.issued) += entry.quantity;
    return totals;
}

} // namespace apteka::ui
