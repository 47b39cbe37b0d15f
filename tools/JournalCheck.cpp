#include "tools/JournalCheck.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/JournalReport.h"

#include <algorithm>

namespace apteka::tools {

namespace {

using engine::JournalEntry;

// A booking between the read of the balances and that of the journal would look like a change
// made outside the program; when bookings come on every attempt, the check gives up rather
// than guess.
constexpr int kReadAttempts = 10;

int integerColumn(const engine::StoredTable& table, const QString& name) {
    const engine::TableSchema& schema = table.schema();
    const int index = schema.fieldIndex(name);
    if (index < 0) {
        throw Error(QStringLiteral("%1 has no field '%2'").arg(table.label(), name));
    }
    const engine::FieldType type = schema.fields[static_cast<size_t>(index)].type;
    if (engine::typeGroup(type) != engine::TypeGroup::Integer) {
        throw Error(QStringLiteral("%1: field '%2' has type %3, where an integer is wanted")
                        .arg(table.label(), name, engine::fieldTypeName(type)));
    }
    return index;
}

QString outsideChange(qint64 change) {
    return QStringLiteral("changed outside the program by %1").arg(withSign(change));
}

QString doesNotAddUp(const JournalEntry& entry) {
    const qint64 quantity = entry.quantity;
    return QStringLiteral("entry %1 does not add up: %2 %3 %4 = %5, not %6")
        .arg(entry.number)
        .arg(entry.before)
        .arg(quantity < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(quantity < 0 ? -quantity : quantity)
        .arg(entry.before + quantity)
        .arg(entry.after);
}

// Of the medicine's entries, the one at `position` is a reversal.
std::optional<QString> reversalFault(const engine::Journal& entries, size_t position) {
    const JournalEntry& reversal = entries[position];
    const auto earlierEnd = entries.begin() + static_cast<qsizetype>(position);
    const auto taken = std::find_if(entries.begin(), earlierEnd, [&](const JournalEntry& entry) {
        return entry.number == reversal.reverses;
    });
    if (taken == earlierEnd) {
        return QStringLiteral("entry %1 reverses entry %2, which is no earlier entry of this "
                              "medicine")
            .arg(reversal.number)
            .arg(reversal.reverses);
    }
    if (taken->quantity != -reversal.quantity) {
        return QStringLiteral("entry %1 books %2, which does not take back the %3 of entry %4")
            .arg(reversal.number)
            .arg(withSign(reversal.quantity), withSign(taken->quantity))
            .arg(taken->number);
    }
    return std::nullopt;
}

} // namespace

JournalCheck::JournalCheck(const QString& place) {
    const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
    location_ = storage->location();
    const std::unique_ptr<engine::StoredTable> stock = storage->openTable(schema::stockFileName());
    const int medicineColumn = integerColumn(*stock, QStringLiteral("Lek_id"));
    const int balanceColumn = integerColumn(*stock, QStringLiteral("Ostatok"));

    // Entries are only ever added, each in the transaction of its balance: a journal of the
    // same length before and after the balances is the one that goes with them.
    engine::Journal journal = stock->journalEntries({});
    engine::RowStore rows;
    for (int attempt = 1;; ++attempt) {
        rows = stock->readAll();
        engine::Journal after = stock->journalEntries({});
        if (after.size() == journal.size()) {
            break;
        }
        if (attempt == kReadAttempts) {
            throw Error(QStringLiteral("%1 was booked on while it was read, time and again; "
                                       "check it when fewer clerks book")
                            .arg(stock->label()));
        }
        journal = std::move(after);
    }

    const engine::Column& medicineIds = rows.column(medicineColumn);
    const engine::Column& balances = rows.column(balanceColumn);
    for (int slot = 0; slot < rows.slotCount(); ++slot) {
        if (!rows.isLive(slot) || medicineIds.isNull(slot)) {
            continue;
        }
        Medicine& medicine = medicines_[medicineIds.integer(slot)];
        if (!medicine.hasStockRecord) {
            medicine.hasStockRecord = true;
            if (!balances.isNull(slot)) {
                medicine.balance = balances.integer(slot);
            }
        }
    }
    for (JournalEntry& entry : journal) {
        medicines_[entry.medicineId].entries.push_back(std::move(entry));
    }
}

QStringList JournalCheck::faults() const {
    QStringList lines;
    for (auto it = medicines_.cbegin(); it != medicines_.cend(); ++it) {
        const QStringList found = faultsOf(it.value());
        if (found.isEmpty()) {
            continue;
        }
        QString medicine = QStringLiteral("medicine %1").arg(it.key());
        const QString name = it.value().entries.back().medicineName;
        if (!name.isEmpty()) {
            medicine += QStringLiteral(" (%1)").arg(name);
        }
        lines << QStringLiteral("%1: %2: %3")
                     .arg(location_, medicine, found.join(QStringLiteral("; ")));
    }
    return lines;
}

QStringList JournalCheck::faultsOf(const Medicine& medicine) {
    QStringList found;
    const engine::Journal& entries = medicine.entries;
    for (size_t k = 0; k < entries.size(); ++k) {
        const JournalEntry& entry = entries[k];
        if (k > 0 && entry.before != entries[k - 1].after) {
            found << QStringLiteral("%1 between entries %2 and %3")
                         .arg(outsideChange(entry.before - entries[k - 1].after))
                         .arg(entries[k - 1].number)
                         .arg(entry.number);
        }
        if (entry.after - entry.before != entry.quantity) {
            found << doesNotAddUp(entry);
        }
        if (entry.operation == JournalEntry::Operation::Reversal) {
            if (const std::optional<QString> fault = reversalFault(entries, k)) {
                found << *fault;
            }
        }
    }
    if (entries.empty()) {
        return found;
    }
    const JournalEntry& last = entries.back();
    if (!medicine.hasStockRecord) {
        found << QStringLiteral("journal entries up to entry %1, but no stock record")
                     .arg(last.number);
    } else if (!medicine.balance) {
        found << QStringLiteral("its stock record holds no balance, where entry %1 left %2")
                     .arg(last.number)
                     .arg(last.after);
    } else if (*medicine.balance != last.after) {
        found << QStringLiteral("%1 after entry %2")
                     .arg(outsideChange(*medicine.balance - last.after))
                     .arg(last.number);
    }
    return found;
}

} // namespace apteka::tools
