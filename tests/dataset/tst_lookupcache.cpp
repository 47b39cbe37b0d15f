/*
 * Checks the cache that maps a lookup key to a result value. Each test builds a key column and a
 * result column, fills the cache with the slots in scan order and asks for present and absent
 * keys. The rule throughout is that the first record scanned wins for a repeated key, and an
 * unknown key gives a null value.
 */
#include "data/dataset/LookupCache.h"

#include <QtTest>
#include <numeric>

using apteka::dataset::LookupCache;
using apteka::engine::Column;
using apteka::engine::FieldType;

namespace {

// The values take slots 0, 1, 2 and so on in the order given; an invalid QVariant stands for a
// null.
Column columnOf(FieldType type, const QVariantList& values) {
    Column column(type);
    for (const QVariant& value : values)
        column.append(value);
    return column;
}

} // namespace

class tst_LookupCache : public QObject {
    Q_OBJECT
private slots:
    void numbersFindTheirFirstRecord_data();
    void numbersFindTheirFirstRecord();
    void textKeysAndScanOrder();
};

void tst_LookupCache::numbersFindTheirFirstRecord_data() {
    QTest::addColumn<QVariantList>("keys");
    QTest::addColumn<QVariantList>("results");
    QTest::addColumn<QVariantList>("asked");
    QTest::addColumn<QVariantList>("found");
    // Close together (found by place), far apart (through the hash), below zero, with nulls.
    QTest::newRow("close together")
        << QVariantList{3, 1, 3, 2} << QVariantList{30, 10, 99, QVariant()}
        << QVariantList{1, 2, 3, 4, 0} << QVariantList{10, QVariant(), 30, QVariant(), QVariant()};
    // The keys span 4000000000, more than a 32-bit int can hold, so a range computed in int would
    // overflow. The repeated 2000000000 must give 7 from its first slot, not 9.
    QTest::newRow("far apart") << QVariantList{2000000000, 1, 2000000000, -2000000000}
                               << QVariantList{7, 8, 9, 6}
                               << QVariantList{2000000000, 1, -2000000000, 2}
                               << QVariantList{7, 8, 6, QVariant()};
    QTest::newRow("below zero") << QVariantList{-3, -1, -3} << QVariantList{1, 2, 3}
                                << QVariantList{-3, -2, -1, -4, 1}
                                << QVariantList{1, QVariant(), 2, QVariant(), QVariant()};
    // The null must not be stored as the number 0, so asking for 0 finds nothing.
    QTest::newRow("null keys are no key") << QVariantList{QVariant(), 5} << QVariantList{1, 2}
                                          << QVariantList{5, 0} << QVariantList{2, QVariant()};
}

void tst_LookupCache::numbersFindTheirFirstRecord() {
    QFETCH(QVariantList, keys);
    QFETCH(QVariantList, results);
    QFETCH(QVariantList, asked);
    QFETCH(QVariantList, found);
    const Column keyColumn = columnOf(FieldType::Integer, keys);
    const Column resultColumn = columnOf(FieldType::Integer, results);
    std::vector<int> scanned(size_t(keys.size()));
    // Slots 0 to n-1 in order, so the first record scanned is also the first one in the columns.
    std::iota(scanned.begin(), scanned.end(), 0);
    LookupCache cache;
    cache.fill(keyColumn, resultColumn, scanned);
    for (qsizetype i = 0; i < asked.size(); ++i) {
        // Both ways of asking, by variant and by plain number, must agree for every key.
        QCOMPARE(cache.value(asked[i]), found[i]);
        QCOMPARE(cache.valueOfNumber(asked[i].toLongLong()), found[i]);
    }
    QCOMPARE(cache.value(QVariant()), QVariant());
    // Text is not converted to match a number key, even though "1" reads as one; the text test
    // checks the reverse.
    QCOMPARE(cache.value(QStringLiteral("1")), QVariant());
}

void tst_LookupCache::textKeysAndScanOrder() {
    const Column keys = columnOf(FieldType::String, {"б", "а", "б", QVariant()});
    const Column results = columnOf(FieldType::String, {"first", "second", "third", "fourth"});
    LookupCache cache;
    // The scan goes in the order given (a table's view), not the store's: slot 2 comes first.
    cache.fill(keys, results, {2, 1, 0, 3});
    // Slot 2 is scanned before slot 0, so "third" wins over "first" for the repeated key.
    QCOMPARE(cache.value(QStringLiteral("б")), QVariant(QStringLiteral("third")));
    QCOMPARE(cache.value(QStringLiteral("а")), QVariant(QStringLiteral("second")));
    QCOMPARE(cache.value(QStringLiteral("в")), QVariant());
    QCOMPARE(cache.value(1), QVariant());
    // Filled again, it forgets what it held.
    cache.fill(keys, results, {1});
    // The second fill scanned only slot 1, so the key that slots 0 and 2 share is gone.
    QCOMPARE(cache.value(QStringLiteral("б")), QVariant());
}

QTEST_APPLESS_MAIN(tst_LookupCache)
#include "tst_lookupcache.moc"
