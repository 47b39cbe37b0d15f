#include "CardLines.h"

namespace apteka::ui {

CardLine CardLine::ofEntry(dataset::JournalEntry entry) {
    CardLine line;
    line.before = entry.before;
    line.after = entry.after;
    line.entry = std::move(entry);
    return line;
}

CardLine CardLine::changedOutside(qint64 before, qint64 after) {
    CardLine line;
    line.kind = Kind::ChangedOutside;
    line.before = before;
    line.after = after;
    return line;
}

std::vector<CardLine> cardLines(dataset::Journal entries) {
    std::vector<CardLine> lines;
    lines.reserve(entries.size());
    qint64 left = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && entries[i].before != left)
            lines.push_back(CardLine::changedOutside(left, entries[i].before));
        left = entries[i].after;
        lines.push_back(CardLine::ofEntry(std::move(entries[i])));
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
