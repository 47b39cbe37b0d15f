#include "data/EventLog.h"
#include "data/Unit2.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

using apteka::DatabaseError;
using apteka::dataset::Journal;
using apteka::dataset::JournalEntry;
using apteka::dataset::OutcomeUnknown;

namespace {

using Operation = JournalEntry::Operation;

// The name the system knows the clerk by; the environment's only when it has none.
QString systemLogin() {
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    return qEnvironmentVariable("USER");
}

QString signedNumber(qint64 number) {
    return (number > 0 ? QStringLiteral("+") : QString()) + QString::number(number);
}

QString describe(const JournalEntry& entry) {
    return QStringLiteral("booking %1 Lek_id %2 %3 %4")
        .arg(entry.bookingId.toString(QUuid::WithoutBraces))
        .arg(entry.medicineId)
        .arg(apteka::engine::operationName(entry.operation), signedNumber(entry.quantity));
}

} // namespace

JournalEntry TDataModule2::journalEntry(const Movement& movement, const QUuid& bookingId,
                                        qint64 before, qint64 after) const {
    JournalEntry entry;
    entry.bookingId = bookingId;
    entry.time = QDateTime::currentDateTimeUtc();
    entry.workstation = QSysInfo::machineHostName();
    entry.user = systemLogin();
    entry.medicineId = tabLekarLek_id->AsInteger();
    entry.medicineName = tabLekarNazvan1->AsString();
    entry.operation = movement.operation;
    entry.reverses = movement.reverses;
    entry.quantity = after - before;
    entry.before = before;
    entry.after = after;
    return entry;
}

void TDataModule2::BookStock(Booking booking, qint64 quantity,
                             const std::function<void(const QString&)>& showMessage) {
    if (booking == Booking::Issue)
        book({Operation::Issue, true, quantity}, showMessage);
    else
        book({Operation::Receipt, false, quantity}, showMessage);
}

void TDataModule2::ReverseEntry(const JournalEntry& entry,
                                const std::function<void(const QString&)>& showMessage) {
    if (tabLekar.RecordCount() == 0 || tabLekarLek_id->AsInteger() != entry.medicineId)
        throw DatabaseError(
            QStringLiteral("Сторно невозможно: запись %1 относится не к текущему товару")
                .arg(entry.number));
    const Journal card = tabSklad.JournalEntries({entry.medicineId, {}, {}});
    if (card.empty() || card.back().number != entry.number)
        throw DatabaseError(QStringLiteral("Сторно невозможно: после записи %1 в карточке товара "
                                           "есть другие записи")
                                .arg(entry.number));
    // The entry as stored, whatever the caller kept of it.
    const JournalEntry& last = card.back();
    if (last.operation == Operation::Reversal)
        throw DatabaseError(
            QStringLiteral("Сторно невозможно: запись %1 сама является сторно").arg(last.number));
    // What the entry added is taken away again, under the rules of an issue when that lowers
    // the balance.
    const qint64 gained = last.after - last.before;
    book({Operation::Reversal, gained > 0, gained > 0 ? gained : -gained, last.number},
         showMessage);
}

void TDataModule2::book(const Movement& movement,
                        const std::function<void(const QString&)>& showMessage) {
    const QUuid bookingId = QUuid::createUuid();
    const int recordNumber = tabLekar.RecNo();
    const bool startsEdit = tabSklad.state() == apteka::dataset::Table::State::Browse;
    tabSklad.Edit();
    JournalEntry entry;
    try {
        // The balance as Edit has just read it again, under the record's lock: another
        // workstation's booking since the list was read is not overwritten.
        const qint64 oldBalance = tabSkladOstatok->AsInteger();
        qint64 newBalance = oldBalance + movement.quantity;
        if (movement.issue) {
            if (oldBalance < movement.quantity) {
                // A refused reversal keeps no record locked while its card stays open.
                if (startsEdit && movement.operation == Operation::Reversal)
                    tabSklad.Cancel();
                showMessage(QStringLiteral("На складе нет такого количества !"));
                return;
            }
            if (oldBalance == movement.quantity)
                showMessage(QStringLiteral("После операции остаток = 0 !"));
            newBalance = oldBalance - movement.quantity;
        }
        tabSkladOstatok->SetAsInteger(newBalance);
        entry = journalEntry(movement, bookingId, oldBalance, newBalance);
        tabSklad.PostJournaled(entry);
    } catch (const OutcomeUnknown& e) {
        if (startsEdit)
            tabSklad.Cancel();
        apteka::EventLog::write(describe(entry) + QStringLiteral(": not known whether saved: ") +
                                e.message());
        throw DatabaseError(
            QStringLiteral("Связь с сервером прервалась, и неизвестно, записана ли операция. "
                           "Посмотрите карточку товара, прежде чем выполнять её снова: ") +
            e.message());
    } catch (const apteka::Error& e) {
        // A failed booking leaves no half-done stock record behind that every later
        // move would try, and fail, to post.
        if (startsEdit)
            tabSklad.Cancel();
        if (!entry.bookingId.isNull())
            apteka::EventLog::write(describe(entry) + QStringLiteral(": not saved: ") +
                                    e.message());
        throw;
    } catch (...) {
        if (startsEdit)
            tabSklad.Cancel();
        throw;
    }
    apteka::EventLog::write(
        describe(entry) +
        QStringLiteral(": saved, balance %1 -> %2").arg(entry.before).arg(entry.after));
    try {
        tabLekar.Close();
        tabLekar.Open();
        tabLekar.SetRecNo(recordNumber);
    } catch (const apteka::Error& e) {
        throw DatabaseError(
            QStringLiteral("Операция записана, но список не удалось прочитать заново: ") +
            e.message());
    }
}

Journal TDataModule2::StockCard(qint64 medicineId, QDate from, QDate to) const {
    apteka::dataset::JournalQuery query{medicineId, {}, {}};
    if (from.isValid())
        query.from = from.startOfDay().toUTC();
    if (to.isValid())
        query.to = to.endOfDay().toUTC();
    return tabSklad.JournalEntries(query);
}
