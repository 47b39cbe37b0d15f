// The stock card of a medicine with many journal entries: the journal read through the data
// module, and the card window made and painted once offscreen, beside another medicine with as
// many entries of its own.
// Usage: bench_card [ENTRIES...] (100000 when none are given).

#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"
#include "data/engine/OpenStorage.h"
#include "data/schema/StandardTables.h"
#include "ui/card/StockCard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using apteka::engine::Journal;
using apteka::engine::JournalEntry;

namespace {

// Entries of two medicines by turns, each chaining its balance: receipts of 3, issues of 2.
Journal journal(int entriesEach) {
    Journal entries;
    entries.reserve(2 * static_cast<size_t>(entriesEach));
    qint64 balance[2] = {0, 0};
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < 2 * entriesEach; ++i) {
        const int medicine = i % 2;
        JournalEntry entry;
        entry.number = i + 1;
        entry.bookingId = QUuid::createUuid();
        entry.time = start.addSecs(i);
        entry.workstation = QStringLiteral("склад-1");
        entry.user = QStringLiteral("clerk");
        entry.medicineId = medicine + 1;
        entry.medicineName = medicine == 0 ? QStringLiteral("Аевит") : QStringLiteral("Бром");
        const bool receipt = (i / 2) % 2 == 0;
        entry.operation =
            receipt ? JournalEntry::Operation::Receipt : JournalEntry::Operation::Issue;
        entry.quantity = receipt ? 3 : -2;
        entry.before = balance[medicine];
        entry.after = entry.before + entry.quantity;
        balance[medicine] = entry.after;
        entries.push_back(std::move(entry));
    }
    return entries;
}

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

template <class Step> double medianMilliseconds(Step step) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(milliseconds(timer));
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

void measure(int entriesEach) {
    QTemporaryDir place;
    const QString directory = place.filePath(QStringLiteral("lekbaz"));
    QDir().mkpath(directory);
    {
        const auto storage = apteka::engine::tableDirectory(directory);
        apteka::schema::createStandardTables(*storage);
        storage->openTable(apteka::schema::categoriesFileName())->insertRows({{1, "Витамины"}});
        storage->openTable(apteka::schema::medicinesFileName())
            ->insertRows({{"Аевит", "", "", 25.0, 1, 1}, {"Бром", "", "", 15.0, 2, 1}});
        const Journal entries = journal(entriesEach);
        const auto stock = storage->openTable(apteka::schema::stockFileName());
        stock->insertRows(
            {{qint64(entriesEach / 2), "А-1", 1}, {qint64(entriesEach / 2), "Б-2", 2}});
        stock->addJournalEntries(entries);
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(place.filePath(QStringLiteral("config"))));
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), directory);
    TDataModule2 module;
    DataModule2 = &module;
    module.tabLekar.Open();
    module.tabKategor.Open();
    module.tabSklad.Open();

    size_t read = 0;
    const double journalMs = medianMilliseconds([&] { read = module.StockCard(1, {}, {}).size(); });
    const double cardMs = medianMilliseconds([&] {
        apteka::ui::StockCard card({1, QStringLiteral("Аевит")});
        card.resize(900, 560);
        QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
        card.render(&image);
    });
    std::printf("%9d entries of the medicine (%zu read, as many of another): journal %7.1f ms, "
                "card made and painted %7.1f ms\n",
                entriesEach, read, journalMs, cardMs);
    DataModule2 = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes.push_back(100000);
    for (const int size : sizes)
        measure(size);
    return 0;
}
