#pragma once

#include "data/engine/Journal.h"

#include <QDate>
#include <QString>

namespace apteka::tools {

// A medicine's stock card as the card window reads it: the medicine's name, its journal
// entries from the local day `from` to the local day `to` (an invalid date leaves that end
// open), and its balance in the stock table, at which a period without entries stands.
struct PrintCard {
    QString name;
    engine::Journal entries;
    qint64 balance = 0;
};

// Reads the card from a place (a table directory or a server's URI); Error naming the number
// when no medicine has it, or when a table cannot be read or lacks a field.
PrintCard readPrintCard(const QString& place, qint64 medicineId, QDate from, QDate to);

} // namespace apteka::tools
