#pragma once

#include "data/dataset/DataSource.h"
#include "data/dataset/Database.h"
#include "data/dataset/Field.h"
#include "data/dataset/StockJournal.h"
#include "data/dataset/Table.h"
#include "data/dataset/TextOrder.h"
#include "data/schema/ListedMedicine.h"

#include <QDate>
#include <QUuid>
#include <functional>
#include <vector>

// The data module: the connection, the three tables with their fields and
// their data sources. It connects while it is created; the tables stay closed.
class TDataModule2 {
    // Made first: the ranks for sorting names are worked out while the rest of the program is.
    apteka::dataset::TextOrderPreparation textOrder_;

public:
    TDataModule2();
    ~TDataModule2();
    TDataModule2(const TDataModule2&) = delete;
    TDataModule2& operator=(const TDataModule2&) = delete;

    apteka::dataset::Database Database1{QStringLiteral("Database1")};

    // The master comes first, so the details (which reach it as they go) go before it.
    apteka::dataset::Table tabLekar{QStringLiteral("tabLekar")};
    apteka::dataset::DataSource dsLekar{QStringLiteral("dsLekar"), &tabLekar};
    apteka::dataset::Table tabKategor{QStringLiteral("tabKategor")};
    apteka::dataset::DataSource dsKategor{QStringLiteral("dsKategor"), &tabKategor};
    apteka::dataset::Table tabSklad{QStringLiteral("tabSklad")};
    apteka::dataset::DataSource dsSklad{QStringLiteral("dsSklad"), &tabSklad};

    apteka::dataset::Field* tabLekarNazvan1;
    apteka::dataset::Field* tabLekarNazvan2;
    apteka::dataset::Field* tabLekarNazvan3;
    apteka::dataset::Field* tabLekarKategor2;
    apteka::dataset::Field* tabLekarCena;
    apteka::dataset::Field* tabLekarLek_id;
    apteka::dataset::Field* tabLekarId_kategor;
    apteka::dataset::Field* tabLekarOstat;

    apteka::dataset::Field* tabSkladOstatok;
    apteka::dataset::Field* tabSkladStellaj;
    apteka::dataset::Field* tabSkladLek_id;

    enum class Booking { Receipt, Issue };
    // The stock operation of the main window's "Выполнить": books a receipt or an issue
    // of `quantity` on the current medicine's balance, then reopens the list on the same
    // medicine. The shortage and zero-balance messages go to `showMessage`, which
    // returns when the user has read them.
    // Each booking appends one entry to the stock journal beside the stock records, in the
    // transaction of its balance. A booking that was stored is never reported as failed: when
    // the list cannot be read again afterwards, the error says the booking was saved.
    void BookStock(Booking booking, qint64 quantity,
                   const std::function<void(const QString&)>& showMessage);

    using JournalEntry = apteka::dataset::JournalEntry;
    // The stock card: a medicine's journal entries from one local day to another, both
    // included (an invalid date leaves that end open), in the order they were booked.
    apteka::dataset::Journal StockCard(qint64 medicineId, QDate from, QDate to) const;
    // Takes back `entry`, the current medicine's last entry, by booking the opposite quantity
    // through the same steps and checks as BookStock, journaled as its reversal. Refused when
    // it is not the medicine's last entry any more or is a reversal itself.
    void ReverseEntry(const JournalEntry& entry,
                      const std::function<void(const QString&)>& showMessage);

    // The medicines list as the grid shows it, to print: its records in its order and filter,
    // names, category and price as its columns show them, balance and shelf as the detail panel
    // would show them for each medicine, read from the stock table now; with the alias and the
    // place the tables come from. A pending edit is settled first as leaving the row settles
    // it; when that fails, the error is raised and nothing is listed.
    using ListedMedicine = apteka::schema::ListedMedicine;
    struct ShownList {
        QString alias;
        QString place;
        std::vector<ListedMedicine> medicines;
    };
    ShownList ListAsShown();

private:
    // One movement of the current medicine's balance: an issue keeps the shortage rules.
    struct Movement {
        JournalEntry::Operation operation;
        bool issue;
        qint64 quantity;
        qint64 reverses = 0;
    };
    void book(const Movement& movement, const std::function<void(const QString&)>& showMessage);
    JournalEntry journalEntry(const Movement& movement, const QUuid& bookingId, qint64 before,
                              qint64 after) const;
    qint64 newMedicineNumber();
};

extern TDataModule2* DataModule2;
