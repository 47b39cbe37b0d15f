#include "StockCardModel.h"

#include <QBrush>
#include <QFont>

namespace apteka::ui {

namespace {

using JournalOperation = dataset::JournalEntry::Operation;

const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

QString operationText(const dataset::JournalEntry& entry) {
    switch (entry.operation) {
    case JournalOperation::Receipt:
        return QStringLiteral("Приход");
    case JournalOperation::Issue:
        return QStringLiteral("Расход");
    case JournalOperation::Reversal:
        return QStringLiteral("Сторно записи %1").arg(entry.reverses);
    }
    return {};
}

// The login, and the server's role beside it when the booking was written as another one.
QString userText(const dataset::JournalEntry& entry) {
    if (entry.role.isEmpty() || entry.role == entry.user)
        return entry.user;
    return QStringLiteral("%1 (%2)").arg(entry.user, entry.role);
}

QString markText(const CardLine& line, int column) {
    switch (column) {
    case StockCardModel::Operation:
        return QStringLiteral("изменено вне программы: %1")
            .arg(signedQuantity(line.after - line.before));
    case StockCardModel::Before:
        return QString::number(line.before);
    case StockCardModel::After:
        return QString::number(line.after);
    default:
        return {};
    }
}

QString entryText(const dataset::JournalEntry& entry, int column) {
    switch (column) {
    case StockCardModel::Number:
        return QString::number(entry.number);
    case StockCardModel::Time:
        return entry.time.toLocalTime().toString(kTimeFormat);
    case StockCardModel::Operation:
        return operationText(entry);
    case StockCardModel::Quantity:
        return signedQuantity(entry.quantity);
    case StockCardModel::Before:
        return QString::number(entry.before);
    case StockCardModel::After:
        return QString::number(entry.after);
    case StockCardModel::User:
        return userText(entry);
    case StockCardModel::Workstation:
        return entry.workstation;
    default:
        return {};
    }
}

} // namespace

QString signedQuantity(qint64 quantity) {
    return (quantity > 0 ? QStringLiteral("+") : QString()) + QString::number(quantity);
}

void StockCardModel::setLines(std::vector<CardLine> lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

int StockCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

int StockCardModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant StockCardModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const CardLine& line = lines_[size_t(index.row())];
    const bool mark = line.kind == CardLine::Kind::ChangedOutside;
    switch (role) {
    case Qt::DisplayRole:
        return mark ? markText(line, index.column()) : entryText(line.entry, index.column());
    case Qt::TextAlignmentRole:
        switch (index.column()) {
        case Number:
        case Quantity:
        case Before:
        case After:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case Qt::FontRole:
        if (mark) {
            // Only the slant: the rest comes from the view's font.
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        return mark ? QVariant(QBrush(Qt::darkRed)) : QVariant();
    default:
        return {};
    }
}

QVariant StockCardModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList titles{QStringLiteral("№"),
                                    QStringLiteral("Время"),
                                    QStringLiteral("Операция"),
                                    QStringLiteral("Количество"),
                                    QStringLiteral("Было"),
                                    QStringLiteral("Стало"),
                                    QStringLiteral("Пользователь"),
                                    QStringLiteral("Рабочее место")};
    return titles.value(section);
}

Qt::ItemFlags StockCardModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace apteka::ui
