#pragma once

#include "data/engine/Schema.h"
#include "data/engine/rows/RowStore.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace apteka::tools {

class Progress;

// The three standard tables of a store room in memory: their rows, and the numbers each
// table recorded as given (so that a deleted medicine's number is not given again after a
// move). A place is a table directory or a PostgreSQL URI.
class StoreRoom {
public:
    // Reads the three tables of a place; raises what opening and reading them raises.
    static StoreRoom read(const QString& place);
    // The three tables, empty; filled with the demo store room; filled with `medicines`
    // generated medicines (as `init --generate` makes them).
    static StoreRoom empty();
    static StoreRoom demo();
    static StoreRoom generated(int medicines, Progress& progress);

    qint64 rowCount() const;

    // Writes the tables to a place, into the standard fields (found by name in the tables
    // read). A directory is made when missing, the tables built beside and moved in when
    // complete; a database gets them in one transaction. Tables there already are refused
    // unless `replace`. Returns one line per table: where it went and its rows.
    QStringList writeTo(const QString& place, bool replace, Progress& progress) const;

private:
    struct Table {
        QString fileName;
        engine::TableSchema schema; // as the place stores it
        engine::RowStore rows;
        QMap<QString, qint64> numbers;
    };
    // The rows of each table in the standard fields' order, for writing.
    class StandardRows;

    QStringList writeToDirectory(const QString& directory, bool replace, Progress& progress) const;
    QStringList writeToServer(const QString& uri, bool replace, Progress& progress) const;

    QString source_;
    std::vector<Table> tables_;
};

} // namespace apteka::tools
