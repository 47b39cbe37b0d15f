#pragma once

// What the data module's tables show and store, read for the dataset tests' comparisons.

#include "data/dataset/Table.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

namespace apteka::test {

inline const QString kLekList = QStringLiteral("lek_list.DB");
inline const QString kSklad = QStringLiteral("sklad.db");

// The name of every medicine, in the table's order.
inline QStringList names(dataset::Table& table) {
    QStringList result;
    table.First();
    for (int i = 0; i < table.RecordCount(); ++i) {
        result << table.FieldByName(QStringLiteral("Nazvan1"))->AsString();
        table.Next();
    }
    return result;
}

// Every medicine as the table shows it, in its order.
inline QStringList records(dataset::Table& table) {
    QStringList result;
    table.First();
    for (int i = 0; i < table.RecordCount(); ++i) {
        QStringList values;
        for (const char* field : {"Nazvan1", "Nazvan2", "Cena", "Lek_id"})
            values << table.FieldByName(QString::fromLatin1(field))->AsString();
        result << values.join(u'|');
        table.Next();
    }
    return result;
}

// Moves to the medicine with this number; its record number.
inline int findMedicine(dataset::Table& table, int number) {
    for (int record = 1; record <= table.RecordCount(); ++record) {
        table.SetRecNo(record);
        if (table.FieldByName(QStringLiteral("Lek_id"))->AsInteger() == number)
            return record;
    }
    return -1;
}

inline QVariant stored(const TableFixture& fixture, const QString& file, int row, int column) {
    return fixture.rows(file).at(row).at(column);
}

// Another program's bytes in a text field, stored as `storage` (TEXT or BLOB).
inline void storeBytes(const TableFixture& fixture, const QString& file, const QString& assignment,
                       const QByteArray& bytes, const QString& where,
                       const QString& storage = "TEXT") {
    const QString table = engine::tableNameForFile(file);
    QCOMPARE(
        RawConnection(fixture.path(file))
            .exec(QStringLiteral("UPDATE \"%1\" SET %2 = CAST(x'%3' AS %4) WHERE %5")
                      .arg(table, assignment, QString::fromLatin1(bytes.toHex()), storage, where)),
        SQLITE_OK);
}

} // namespace apteka::test
