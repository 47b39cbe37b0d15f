#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace apteka::print {

// A journal entry as a stock card shows it, in plain values: the card window and the admin
// tool read the journal through layers this one does not see.
struct CardEntry {
    enum class Operation { Receipt, Issue, Reversal };

    qint64 number = 0;
    QDateTime time;
    Operation operation = Operation::Receipt;
    qint64 reverses = 0;
    qint64 quantity = 0;
    qint64 before = 0;
    qint64 after = 0;
    QString user;
    QString role;
    QString workstation;
};

// An entry of a stock journal (one with the members above, and an Operation of the same
// values) as the card shows it.
template <class Entry> CardEntry cardEntry(Entry entry) {
    using Operation = typename Entry::Operation;
    CardEntry made;
    made.number = entry.number;
    made.time = std::move(entry.time);
    switch (entry.operation) {
    case Operation::Receipt:
        made.operation = CardEntry::Operation::Receipt;
        break;
    case Operation::Issue:
        made.operation = CardEntry::Operation::Issue;
        break;
    case Operation::Reversal:
        made.operation = CardEntry::Operation::Reversal;
        break;
    }
    made.reverses = entry.reverses;
    made.quantity = entry.quantity;
    made.before = entry.before;
    made.after = entry.after;
    made.user = std::move(entry.user);
    made.role = std::move(entry.role);
    made.workstation = std::move(entry.workstation);
    return made;
}

// One line of a stock card: a journal entry, or a mark where the balance moved outside the
// program between two entries (the second found another balance than the first left).
struct CardLine {
    enum class Kind { Entry, ChangedOutside };

    Kind kind = Kind::Entry;
    CardEntry entry; // an entry's line only
    // The balance before and after the line: for a mark, what the entries around it left and
    // found.
    qint64 before = 0;
    qint64 after = 0;

    static CardLine ofEntry(CardEntry entry);
    static CardLine changedOutside(qint64 before, qint64 after);
};

// Appends an entry's line to the lines before it, after a mark when its "before" is not what
// the entry before it left.
void appendCardLine(std::vector<CardLine>& lines, CardEntry entry);

// A journal's entries in order as lines (the entries are taken over: a long journal is not
// copied).
template <class Journal> std::vector<CardLine> cardLines(Journal journal) {
    std::vector<CardLine> lines;
    lines.reserve(journal.size());
    for (auto& entry : journal)
        appendCardLine(lines, cardEntry(std::move(entry)));
    return lines;
}

// The figures under a stock card for the entries of one period.
struct CardTotals {
    qint64 opening = 0;
    qint64 closing = 0;
    qint64 received = 0; // the positive quantities
    qint64 issued = 0;   // the negative ones, negative

    // The entries of a card's lines; a period without entries stands at `balance` from start
    // to end.
    static CardTotals of(const std::vector<CardLine>& lines, qint64 balance);

    // As the card shows them: balances plain, movements with their sign.
    QString openingText() const;
    QString closingText() const;
    QString receivedText() const;
    QString issuedText() const;
};

// The card's columns, in the order the window and the paper show them.
enum class CardColumn { Number, Time, Operation, Quantity, Before, After, User, Workstation };
inline constexpr int kCardColumns = 8;

QString cardColumnTitle(CardColumn column);
// The columns of numbers, set to the right.
bool isCardNumber(CardColumn column);
// What a line shows in a column.
QString cardText(const CardLine& line, CardColumn column);

// The medicine as its card names it: "Цитрамон (Lek_id 1)".
QString cardMedicine(const QString& name, qint64 id);
// The card's title over that name.
QString cardTitle(const QString& medicine);

// A quantity with its sign: "+5", "-3", "0".
QString signedQuantity(qint64 quantity);
// The login, and the server's role beside it when the booking was written as another one.
QString journalUser(const QString& user, const QString& role);

} // namespace apteka::print
