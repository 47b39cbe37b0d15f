#include "tools/Commands.h"

#include "tools/CommandLine.h"
#include "tools/JournalReport.h"
#include "tools/PrintCard.h"
#include "tools/PrintList.h"
#include "ui/print/DocumentOutput.h"
#include "ui/print/StockCardDocument.h"
#include "ui/print/StoreRoomName.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace apteka::tools {

const char kPrintUsage[] = "usage: apteka-admin print STORE --pdf FILE [--below PRICE]"
                           " [--order INDEX] [--medicine LEK_ID [--from DATE] [--to DATE]]";

namespace {

std::optional<double> belowOption(const CommandWords& words) {
    if (!words.has("--below"))
        return std::nullopt;
    const QString word = words.value("--below");
    bool ok = false;
    double value = QLocale::c().toDouble(word, &ok);
    if (!ok)
        value = QLocale().toDouble(word, &ok);
    if (!ok)
        throw UsageError{QStringLiteral("'%1' is no price for --below").arg(word), kPrintUsage};
    return value;
}

// An alias is named with its place; a directory or URI was its own name.
QString storeRoom(const CommandWords& words, const QString& place) {
    const QString word = words.places[0];
    return print::storeRoomOnPaper(QFileInfo(word).isDir() ? QString() : word, place);
}

// Options that belong to one of the two documents only.
void refuseOptions(const CommandWords& words, std::initializer_list<const char*> options,
                   const QString& rule) {
    for (const char* option : options)
        if (words.has(option))
            throw UsageError{rule.arg(QLatin1String(option)), kPrintUsage};
}

int printList(const CommandWords& words) {
    refuseOptions(words, {"--from", "--to"}, QStringLiteral("'%1' goes with '--medicine'"));
    const std::optional<double> below = belowOption(words);
    const QString place = storePlace(words.places[0]);
    const PrintList list(place);
    // As after Open: the first index the table names.
    const QString order =
        words.has("--order") ? words.value("--order") : list.indexNames().value(0);
    if (!list.indexNames().contains(order))
        throw UsageError{QStringLiteral("no index '%1' on the medicines; there are: %2")
                             .arg(order, list.indexNames().join(QStringLiteral(", "))),
                         kPrintUsage};
    const std::vector<print::StockListEntry> entries = list.entries(order, below);
    const print::StockListSetting setting{storeRoom(words, place), QDateTime::currentDateTime(),
                                          order, below};
    const QString file = words.value("--pdf");
    print::writePdf(print::stockListDocument(setting, entries), file);
    printLine(stdout, QStringLiteral("%1: %2 medicines").arg(file).arg(entries.size()));
    return ExitOk;
}

int printCard(const CommandWords& words) {
    refuseOptions(words, {"--below", "--order"},
                  QStringLiteral("'%1' does not go with '--medicine'"));
    const JournalOptions options = JournalOptions::of(words, kPrintUsage);
    const QString place = storePlace(words.places[0]);
    const PrintCard card = readPrintCard(place, *options.medicineId, options.from, options.to);
    const std::vector<print::CardLine> lines = print::cardLines(card.entries);
    const print::CardTotals totals = print::CardTotals::of(lines, card.balance);
    const print::StockCardSetting setting{print::cardMedicine(card.name, *options.medicineId),
                                          storeRoom(words, place), options.from, options.to,
                                          QDateTime::currentDateTime()};
    const QString file = words.value("--pdf");
    print::writePdf(print::stockCardDocument(setting, lines, totals), file);
    printLine(stdout, QStringLiteral("%1: %2 entries").arg(file).arg(card.entries.size()));
    return ExitOk;
}

} // namespace

int printCommand(const QStringList& args) {
    const QString date = JournalOptions::dateValue();
    const CommandWords words = parseWords(args,
                                          {{"--pdf", QStringLiteral("a FILE")},
                                           {"--below", QStringLiteral("a PRICE")},
                                           {"--order", QStringLiteral("an INDEX")},
                                           {"--medicine", JournalOptions::medicineValue()},
                                           {"--from", date},
                                           {"--to", date}},
                                          kPrintUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kPrintUsage);
    if (!words.has("--pdf"))
        throw UsageError{QStringLiteral("no --pdf FILE given"), kPrintUsage};
    return words.has("--medicine") ? printCard(words) : printList(words);
}

} // namespace apteka::tools
