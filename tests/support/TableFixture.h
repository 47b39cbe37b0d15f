#pragma once

#include "data/engine/Schema.h"
#include "data/engine/Storage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <vector>

namespace apteka::test {

class TestDatabase;

// A private alias for one test case. XDG_CONFIG_HOME and XDG_STATE_HOME (the program's log)
// point into a temporary directory (the old values come back in the destructor), the alias "lekbaz"
// names the place of the tables, and the tables hold exactly the rows a case adds.
//
// The place is a table directory, or with APTEKA_TEST_ENGINE=postgres a fresh database in
// the test cluster that APTEKA_TEST_PG names (dropped again in the destructor): the same
// tests run on both engines.
class TableFixture {
public:
    enum Tables { StandardTables, NoTables };
    using Row = std::vector<QVariant>;

    // True when the tests run on PostgreSQL.
    static bool onServer();

    // StandardTables: the three standard tables exist, empty; NoTables: none do.
    explicit TableFixture(Tables tables = StandardTables);
    ~TableFixture();
    TableFixture(const TableFixture&) = delete;
    TableFixture& operator=(const TableFixture&) = delete;

    // What the alias "lekbaz" stands for: the directory, or the database's URI.
    QString aliasTarget() const;
    // The table directory (with table files only).
    QString directory() const { return directory_; }
    QString path(const QString& fileName) const;
    // How the engine's messages name the table: its file's path, or 'name' at URI.
    QString label(const QString& fileName) const;

    // An empty table with the standard schema of that name, or with `schema`.
    void create(const QString& fileName);
    void create(const QString& fileName, const engine::TableSchema& schema);
    // The place of the tables as the program opens it; a connection of its own each time.
    std::unique_ptr<engine::Storage> storage() const;
    // The table, opened as the program opens it.
    std::unique_ptr<engine::StoredTable> open(const QString& fileName) const;
    // Takes the table away (its file, or the server's table and its description).
    void remove(const QString& fileName);
    // What the place holds: the directory's entries, or the database's tables.
    QStringList storedNames() const;
    // Everything stored of one table, to see that a write left it alone: the file's bytes,
    // or the rows with their ids and the numbers recorded for the table.
    QByteArray contents(const QString& fileName) const;

    // Rows in field order, in one transaction; a standard table not there yet is created
    // first.
    void addRows(const QString& fileName, const std::vector<Row>& rows);
    // One row each; the returned value is its rowid.
    qint64 addCategory(const Row& row); // Id_kategor, Kategor
    qint64 addMedicine(const Row& row); // Nazvan1, Nazvan2, Nazvan3, Cena, Lek_id, Id_kategor
    qint64 addStock(const Row& row);    // Ostatok, Stellaj, Lek_id
    qint64 addRow(const QString& fileName, const Row& row);

    // What a table holds now, in rowid order.
    std::vector<Row> rows(const QString& fileName) const;
    // Counts the row updates written to a table from now on, even those that leave the
    // row as it was (SQLite then leaves the file's bytes alone too).
    void countUpdates(const QString& fileName);
    int updatesCounted(const QString& fileName) const;

private:
    void createIfMissing(const QString& fileName);
    bool exists(const QString& fileName) const;

    QTemporaryDir temporary_;
    QString directory_;
    std::unique_ptr<TestDatabase> database_;
    // An environment variable pointed into the temporary directory for the fixture's life.
    struct PointedVariable {
        PointedVariable(const char* name, const QString& path);
        ~PointedVariable();
        const char* name;
        QByteArray old;
        bool had;
    };
    PointedVariable configHome_;
    PointedVariable stateHome_;
};

} // namespace apteka::test
