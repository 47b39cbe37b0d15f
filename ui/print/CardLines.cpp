#include "ui/print/CardLines.h"

#include <QStringList>

namespace apteka::print {

namespace {

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString operationText(const CardEntry& entry) {
    switch (entry.operation) {
    case CardEntry::Operation::Receipt:
        return QStringLiteral("Приход");
    case CardEntry::Operation::Issue:
        return QStringLiteral("Расход");
    case CardEntry::Operation::Reversal:
        return QStringLiteral("Сторно записи %1").arg(entry.reverses);
    }
    return {};
}

QString markText(const CardLine& line, CardColumn column) {
    switch (column) {
    case CardColumn::Operation:
        return QStringLiteral("изменено вне программы: %1")
            .arg(signedQuantity(line.after - line.before));
    case CardColumn::Before:
        return QString::number(line.before);
    case CardColumn::After:
        return QString::number(line.after);
    default:
        return {};
    }
}

QString entryText(const CardEntry& entry, CardColumn column) {
    switch (column) {
    case CardColumn::Number:
        return QString::number(entry.number);
    case CardColumn::Time:
        return entry.time.toLocalTime().toString(kTimeFormat);
    case CardColumn::Operation:
        return operationText(entry);
    case CardColumn::Quantity:
        return signedQuantity(entry.quantity);
    case CardColumn::Before:
        return QString::number(entry.before);
    case CardColumn::After:
        return QString::number(entry.after);
    case CardColumn::User:
        return journalUser(entry.user, entry.role);
    case CardColumn::Workstation:
        return entry.workstation;
    }
    return {};
}

} // namespace

CardLine CardLine::ofEntry(CardEntry entry) {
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

void appendCardLine(std::vector<CardLine>& lines, CardEntry entry) {
    // A mark only ever stands before an entry: the last line is an entry's.
    if (!lines.empty() && lines.back().after != entry.before)
        lines.push_back(CardLine::changedOutside(lines.back().after, entry.before));
    lines.push_back(CardLine::ofEntry(std::move(entry)));
}

CardTotals CardTotals::of(const std::vector<CardLine>& lines, qint64 balance) {
    CardTotals totals{balance, balance, 0, 0};
    bool first = true;
    for (const CardLine& line : lines) {
        if (line.kind != CardLine::Kind::Entry)
            continue;
        if (first)
            totals.opening = line.before;
        first = false;
        totals.closing = line.after;
        (line.entry.quantity > 0 ? totals.received : totals.issued) += line.entry.quantity;
    }
    return totals;
}

QString CardTotals::openingText() const {
    return QString::number(opening);
}

QString CardTotals::closingText() const {
    return QString::number(closing);
}

QString CardTotals::receivedText() const {
    return signedQuantity(received);
}

QString CardTotals::issuedText() const {
    return signedQuantity(issued);
}

QString cardColumnTitle(CardColumn column) {
    static const QStringList titles{QStringLiteral("№"),
                                    QStringLiteral("Время"),
                                    QStringLiteral("Операция"),
                                    QStringLiteral("Количество"),
                                    QStringLiteral("Было"),
                                    QStringLiteral("Стало"),
                                    QStringLiteral("Пользователь"),
                                    QStringLiteral("Рабочее место")};
    return titles.value(static_cast<qsizetype>(column));
}

bool isCardNumber(CardColumn column) {
    switch (column) {
    case CardColumn::Number:
    case CardColumn::Quantity:
    case CardColumn::Before:
    case CardColumn::After:
        return true;
    default:
        return false;
    }
}

QString cardText(const CardLine& line, CardColumn column) {
    return line.kind == CardLine::Kind::ChangedOutside ? markText(line, column)
                                                       : entryText(line.entry, column);
}

QString cardMedicine(const QString& name, qint64 id) {
    return QStringLiteral("%1 (Lek_id %2)").arg(name).arg(id);
}

QString cardTitle(const QString& medicine) {
    return QStringLiteral("Карточка товара: ") + medicine;
}

QString signedQuantity(qint64 quantity) {
    return (quantity > 0 ? QStringLiteral("+") : QString()) + QString::number(quantity);
}

QString journalUser(const QString& user, const QString& role) {
    if (role.isEmpty() || role == user)
        return user;
    return QStringLiteral("%1 (%2)").arg(user, role);
}

} // namespace apteka::print
