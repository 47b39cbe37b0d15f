#include "tools/Commands.h"

#include "tools/CommandLine.h"
#include "tools/PrintList.h"
#include "ui/print/DocumentOutput.h"
#include "ui/print/StoreRoomName.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

namespace apteka::tools {

const char kPrintUsage[] =
    "usage: apteka-admin print STORE --pdf FILE [--below PRICE] [--order INDEX]";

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

} // namespace

int printCommand(const QStringList& args) {
    const CommandWords words = parseWords(args,
                                          {{"--pdf", QStringLiteral("a FILE")},
                                           {"--below", QStringLiteral("a PRICE")},
                                           {"--order", QStringLiteral("an INDEX")}},
                                          kPrintUsage);
    checkPlaces(words, {QStringLiteral("STORE")}, 1, kPrintUsage);
    if (!words.has("--pdf"))
        throw UsageError{QStringLiteral("no --pdf FILE given"), kPrintUsage};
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
    // An alias is named with its place; a directory or URI was its own name.
    const QString word = words.places[0];
    const print::StockListSetting setting{
        print::storeRoomOnPaper(QFileInfo(word).isDir() ? QString() : word, place),
        QDateTime::currentDateTime(), order, below};
    const QString file = words.value("--pdf");
    print::writePdf(print::stockListDocument(setting, entries), file);
    printLine(stdout, QStringLiteral("%1: %2 medicines").arg(file).arg(entries.size()));
    return ExitOk;
}

} // namespace apteka::tools
