#pragma once

#include "ui/print/CardLines.h"
#include "ui/print/PrintDocument.h"

#include <QDate>
#include <QDateTime>

namespace apteka::print {

// What a printed stock card was made of, for its header.
struct StockCardSetting {
    QString medicine; // as cardMedicine names it
    QString storeRoom;
    // The period, both days included; an invalid date leaves that end open.
    QDate from;
    QDate to;
    QDateTime printedAt;
};

// A medicine's stock card as a document: its title, the store room, period and time above,
// the card's lines in its columns, and the period's balances and movements below.
PrintDocument stockCardDocument(const StockCardSetting& setting, const std::vector<CardLine>& lines,
                                const CardTotals& totals);

// The period as the header says it: "весь журнал", "с 01.03.2024 по 31.03.2024", "с …", "по …".
QString periodInWords(QDate from, QDate to);

} // namespace apteka::print
