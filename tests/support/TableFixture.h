#pragma once

#include "data/engine/Schema.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <vector>

namespace apteka::test {

// A private alias directory for one test case. XDG_CONFIG_HOME points into a temporary
// directory (the old value comes back in the destructor), the alias "lekbaz" names the
// table directory in it, and the table files hold exactly the rows a case adds.
class TableFixture {
public:
    enum Tables { StandardTables, NoTables };
    using Row = std::vector<QVariant>;

    // StandardTables: the three standard files exist, empty; NoTables: none do.
    explicit TableFixture(Tables tables = StandardTables);
    ~TableFixture();
    TableFixture(const TableFixture&) = delete;
    TableFixture& operator=(const TableFixture&) = delete;

    // The directory the alias "lekbaz" stands for.
    QString directory() const { return directory_; }
    QString path(const QString& fileName) const;

    // An empty table file with the standard schema of that name, or with `schema`.
    void create(const QString& fileName);
    void create(const QString& fileName, const engine::TableSchema& schema);

    // Rows in field order; a standard file not there yet is created first.
    void addRows(const QString& fileName, const std::vector<Row>& rows);
    // One row each; the returned value is its rowid.
    qint64 addCategory(const Row& row); // Id_kategor, Kategor
    qint64 addMedicine(const Row& row); // Nazvan1, Nazvan2, Nazvan3, Cena, Lek_id, Id_kategor
    qint64 addStock(const Row& row);    // Ostatok, Stellaj, Lek_id
    qint64 addRow(const QString& fileName, const Row& row);

    // What a file holds now, in rowid order.
    std::vector<Row> rows(const QString& fileName) const;
    // Counts the row updates written to a file from now on, even those that leave the
    // row as it was (SQLite then leaves the file's bytes alone too).
    void countUpdates(const QString& fileName);
    int updatesCounted(const QString& fileName) const;

private:
    void createIfMissing(const QString& fileName);

    QTemporaryDir temporary_;
    QString directory_;
    QByteArray oldConfigHome_;
    bool hadConfigHome_;
};

} // namespace apteka::test
