#include "data/engine/OpenStorage.h"
#include "data/engine/Storage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/HeldChild.h"
#include "tests/support/TableFixture.h"

#include <QDir>
#include <QTest>

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;
using apteka::test::errorOf;
using apteka::test::HeldChild;
using apteka::test::TableFixture;

namespace {

using Row = std::vector<QVariant>;

// What a store room holds, table by table, to see that a replacement left it alone.
std::vector<QByteArray> contentsOf(const TableFixture& fixture) {
    std::vector<QByteArray> contents;
    for (const QString& fileName : standardFileNames()) {
        contents.push_back(fixture.contents(fileName));
    }
    return contents;
}

void fillOld(TableFixture& fixture) {
    fixture.addCategory({1, QStringLiteral("Витамины")});
    fixture.addMedicine({QStringLiteral("Аевит"), QString(), QString(), 12.5, 1, 1});
    fixture.addStock({500, QStringLiteral("А-1"), 1});
    fixture.open(medicinesFileName())->takeNextNumber(QStringLiteral("Lek_id"), 0, 32767);
}

// Writes new rows into every table of a replacement, and a number into the medicines.
void fillNew(TableReplacement& replacement) {
    replacement.table(categoriesFileName()).insertRows({{7, QStringLiteral("Травы")}});
    StoredTable& medicines = replacement.table(medicinesFileName());
    medicines.insertRows({{QStringLiteral("Ромашка"), QString(), QString(), 3.0, 9, 7},
                          {QStringLiteral("Шалфей"), QString(), QString(), 4.0, 10, 7}});
    medicines.recordNumber(QStringLiteral("Lek_id"), 40);
    replacement.table(stockFileName()).insertRows({{3, QStringLiteral("Б-2"), 9}});
}

} // namespace

// The storage door as the admin tool and the fixture use it, the same on both engines: making,
// dropping and replacing tables, rows in bulk, the numbers recorded.
class tst_Storage : public QObject {
    Q_OBJECT

private slots:
    void replacementCommittedHoldsOnlyTheNewTables();
    void replacementNotCommittedLeavesEverything_data();
    void replacementNotCommittedLeavesEverything();
    void replacementRefusesExistingTablesUnlessAllowed();
    void tablesBeingReplacedAreNotOpened();
    void bulkRowsAreAllOrNone();
    void recordedNumbersAreWhatWasRecorded();
    void tablesAreMadeFoundAndDropped();
};

void tst_Storage::replacementCommittedHoldsOnlyTheNewTables() {
    TableFixture fixture;
    fillOld(fixture);
    const auto storage = fixture.storage();
    const auto replacement = storage->replaceTables(standardTables(), Existing::Replaced);
    fillNew(*replacement);
    const QStringList placed = replacement->commit();

    QStringList labels;
    for (const QString& fileName : standardFileNames()) {
        labels << fixture.label(fileName);
    }
    QCOMPARE(placed, labels);
    QCOMPARE(fixture.rows(categoriesFileName()), std::vector<Row>({{7, QStringLiteral("Травы")}}));
    QCOMPARE(fixture.rows(medicinesFileName()).size(), size_t(2));
    QCOMPARE(fixture.rows(stockFileName()), std::vector<Row>({{3, QStringLiteral("Б-2"), 9}}));
    // The old table's numbers went with it.
    QCOMPARE(fixture.open(medicinesFileName())->recordedNumbers(),
             (QMap<QString, qint64>{{QStringLiteral("Lek_id"), 40}}));
}

void tst_Storage::replacementNotCommittedLeavesEverything_data() {
    QTest::addColumn<bool>("fails");
    QTest::newRow("dropped half-way") << false;
    QTest::newRow("a write refused half-way") << true;
}

void tst_Storage::replacementNotCommittedLeavesEverything() {
    QFETCH(bool, fails);
    TableFixture fixture;
    fillOld(fixture);
    const std::vector<QByteArray> before = contentsOf(fixture);
    {
        const auto storage = fixture.storage();
        const auto replacement = storage->replaceTables(standardTables(), Existing::Replaced);
        fillNew(*replacement);
        if (fails) {
            // The unique index on Lek_id refuses the second row.
            const QString error = errorOf([&] {
                replacement->table(medicinesFileName())
                    .insertRows({{QStringLiteral("Мята"), QString(), QString(), 1.0, 11, 7},
                                 {QStringLiteral("Мята"), QString(), QString(), 1.0, 11, 7}});
            });
            QVERIFY2(error.contains(QStringLiteral("Key violation")), qPrintable(error));
        }
    }
    QVERIFY(contentsOf(fixture) == before);
    QCOMPARE(fixture.rows(medicinesFileName()).size(), size_t(1));
}

void tst_Storage::replacementRefusesExistingTablesUnlessAllowed() {
    TableFixture fixture(TableFixture::NoTables);
    fixture.addStock({500, QStringLiteral("А-1"), 1});
    const QByteArray before = fixture.contents(stockFileName());
    const auto storage = fixture.storage();
    bool refused = false;
    try {
        storage->replaceTables(standardTables(), Existing::Refused);
    } catch (const TablesExist& e) {
        refused = true;
        QCOMPARE(e.message(),
                 QStringLiteral("%1 already holds %2")
                     .arg(storage->location(),
                          TableFixture::onServer() ? QStringLiteral("sklad") : stockFileName()));
    }
    QVERIFY(refused);
    QCOMPARE(fixture.contents(stockFileName()), before);
    QCOMPARE(storage->existingTables(standardFileNames()), QStringList{stockFileName()});
}

// A program that starts while the admin tool makes new tables is told so, instead of reading
// tables about to be pulled from under it; one killed meanwhile leaves nothing in the way.
void tst_Storage::tablesBeingReplacedAreNotOpened() {
    if (TableFixture::onServer()) {
        QSKIP("a server replaces its tables in one transaction");
    }
    TableFixture fixture;
    fillOld(fixture);
    const std::vector<QByteArray> before = contentsOf(fixture);
    const QString directory = fixture.aliasTarget();
    {
        HeldChild replacer([&] {
            static const auto replacement =
                tableDirectory(directory)->replaceTables(standardTables(), Existing::Replaced);
            fillNew(*replacement);
        });
        QVERIFY(replacer.holding());
        QCOMPARE(errorOf([&] { fixture.open(stockFileName()); }),
                 QStringLiteral("The tables in '%1' are being replaced; open them again once "
                                "apteka-admin has finished")
                     .arg(directory));
        QVERIFY(replacer.kill());
    }
    QCOMPARE(fixture.rows(stockFileName()).size(), size_t(1));
    QVERIFY(contentsOf(fixture) == before);
    QCOMPARE(QDir(directory).entryList({QStringLiteral(".apteka-new-*")},
                                       QDir::AllEntries | QDir::Hidden),
             QStringList());
}

void tst_Storage::bulkRowsAreAllOrNone() {
    TableFixture fixture;
    const auto medicines = fixture.open(medicinesFileName());
    const QString error = errorOf([&] {
        medicines->insertRows({{QStringLiteral("Аевит"), QString(), QString(), 1.0, 1, 1},
                               {QStringLiteral("Анальгин"), QString(), QString(), 2.0, 2, 1},
                               {QStringLiteral("Аевит"), QString(), QString(), 1.0, 1, 1}});
    });
    QVERIFY2(error.startsWith(QStringLiteral("Key violation: index 'Номер'")), qPrintable(error));
    QVERIFY(fixture.rows(medicinesFileName()).empty());
    medicines->insertRows({{QStringLiteral("Аевит"), QString(), QString(), 1.0, 1, 1},
                           {QStringLiteral("Анальгин"), QString(), QString(), 2.0, 2, 1}});
    QCOMPARE(fixture.rows(medicinesFileName()).size(), size_t(2));
}

void tst_Storage::recordedNumbersAreWhatWasRecorded() {
    TableFixture fixture;
    const auto medicines = fixture.open(medicinesFileName());
    QVERIFY(medicines->recordedNumbers().isEmpty());
    // Reading them makes nothing: a file that never recorded one stays as it was.
    const QByteArray untouched = fixture.contents(medicinesFileName());
    QVERIFY(medicines->recordedNumbers().isEmpty());
    QCOMPARE(fixture.contents(medicinesFileName()), untouched);

    QCOMPARE(medicines->takeNextNumber(QStringLiteral("Lek_id"), 4, 32767), 5);
    medicines->recordNumber(QStringLiteral("Lek_id"), 3);
    QCOMPARE(medicines->recordedNumbers(), (QMap<QString, qint64>{{QStringLiteral("Lek_id"), 5}}));
    medicines->recordNumber(QStringLiteral("Lek_id"), 12);
    QCOMPARE(fixture.open(medicinesFileName())->recordedNumbers(),
             (QMap<QString, qint64>{{QStringLiteral("Lek_id"), 12}}));
}

void tst_Storage::tablesAreMadeFoundAndDropped() {
    TableFixture fixture(TableFixture::NoTables);
    const auto storage = fixture.storage();
    QVERIFY(storage->existingTables(standardFileNames()).isEmpty());
    createStandardTables(*storage);
    QCOMPARE(storage->existingTables(standardFileNames()), standardFileNames());
    QVERIFY(!errorOf([&] { storage->createTable(standardTables()[2]); }).isEmpty());

    storage->openTable(stockFileName())->insertRows({{1, QString(), 1}});
    storage->dropTable(stockFileName());
    storage->dropTable(stockFileName());
    QCOMPARE(storage->existingTables(standardFileNames()),
             QStringList({categoriesFileName(), medicinesFileName()}));
    // A table of that name made again starts empty.
    storage->createTable(standardTables()[2]);
    QVERIFY(fixture.rows(stockFileName()).empty());
}

QTEST_GUILESS_MAIN(tst_Storage)
#include "tst_storage.moc"
