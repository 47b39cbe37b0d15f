#include "ui/print/StockCardDocument.h"

#include <QLocale>
#include <array>

namespace apteka::print {

namespace {

// As the card's date edits show a day.
QString day(QDate date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

} // namespace

QString periodInWords(QDate from, QDate to) {
    QStringList words;
    if (from.isValid())
        words << QStringLiteral("с %1").arg(day(from));
    if (to.isValid())
        words << QStringLiteral("по %1").arg(day(to));
    return words.isEmpty() ? QStringLiteral("весь журнал") : words.join(u' ');
}

PrintDocument stockCardDocument(const StockCardSetting& setting, const std::vector<CardLine>& lines,
                                const CardTotals& totals) {
    PrintDocument document;
    document.title = cardTitle(setting.medicine);
    document.headerLines = {
        QStringLiteral("Склад: %1").arg(setting.storeRoom),
        QStringLiteral("Период: %1").arg(periodInWords(setting.from, setting.to)),
        QStringLiteral("Дата и время: %1")
            .arg(QLocale().toString(setting.printedAt, QLocale::ShortFormat))};
    // Millimetres of a portrait A4's 180: a number of six digits, a whole time, a reversal of
    // a five-digit number, and each title unbroken; the texts have the rest.
    const std::array<double, kCardColumns> widths{12, 32, 44, 21, 12.5, 12.5, 25, 21};
    for (int column = 0; column < kCardColumns; ++column) {
        const auto which = static_cast<CardColumn>(column);
        document.columns.push_back({cardColumnTitle(which), widths[size_t(column)],
                                    isCardNumber(which) ? Qt::AlignRight : Qt::AlignLeft});
    }
    document.rows.reserve(lines.size());
    for (const CardLine& line : lines) {
        QStringList& row = document.rows.emplace_back();
        for (int column = 0; column < kCardColumns; ++column)
            row << cardText(line, static_cast<CardColumn>(column));
    }
    document.lastLine =
        QStringLiteral("Остаток на начало: %1, поступило: %2, выдано: %3, остаток на конец: %4")
            .arg(totals.openingText(), totals.receivedText(), totals.issuedText(),
                 totals.closingText());
    return document;
}

} // namespace apteka::print
