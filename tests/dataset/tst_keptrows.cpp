// What a closed table keeps for its next opening, seen through the table that opens again.
#include "data/Unit2.h"
#include "tests/dataset/TableReadings.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

using apteka::dataset::Table;
using apteka::test::errorOf;
using apteka::test::findMedicine;
using apteka::test::kLekList;
using apteka::test::names;
using apteka::test::RawConnection;
using apteka::test::records;
using apteka::test::TableFixture;

namespace {

// The medicines as a program that opens the tables now shows them.
QStringList freshRecords() {
    TDataModule2 fresh;
    fresh.tabLekar.Open();
    return records(fresh.tabLekar);
}

} // namespace

class tst_KeptRows : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void reopeningShowsWhatAFreshReadingShows_data();
    void reopeningShowsWhatAFreshReadingShows();
    void reopeningReadsAReplacedFile();
};

void tst_KeptRows::reopeningShowsWhatAFreshReadingShows_data() {
    QTest::addColumn<int>("change");
    QTest::newRow("its own posts, inserts and deletes") << 0;
    QTest::newRow("another program added a medicine while it was closed") << 1;
    QTest::newRow("another program changed a medicine while it was closed") << 2;
    QTest::newRow("another program changed a medicine while it was open") << 3;
}

// A closing keeps the rows for the next opening: what that opening shows must be what a
// program opening the file afresh shows, record for record and in the same order.
void tst_KeptRows::reopeningShowsWhatAFreshReadingShows() {
    QFETCH(int, change);
    TableFixture fixture;
    for (int i = 1; i <= 4; ++i)
        fixture.addMedicine(
            {i % 2 ? "Анальгин" : "Цитрамон", QString::number(i), "", 10.0 * i, i, 1});
    TDataModule2 dm;
    Table& lekar = dm.tabLekar;
    lekar.Open();
    auto changeElsewhere = [&] {
        auto other = fixture.open(kLekList);
        const auto row = fixture.rows(kLekList).at(0);
        other->updateRow(1, row, {"Бромгексин", "1", "", 99.0, 1, 1});
    };
    if (change == 0) {
        // Equal names: the fresh reading orders them by their place in the file.
        findMedicine(lekar, 4);
        lekar.Edit();
        lekar.FieldByName("Nazvan1")->SetAsString(QStringLiteral("Анальгин"));
        lekar.Post();
        lekar.Append();
        lekar.FieldByName("Nazvan1")->SetAsString(QStringLiteral("Анальгин"));
        lekar.FieldByName("Cena")->SetAsFloat(5);
        lekar.FieldByName("Id_kategor")->SetAsInteger(1);
        QCOMPARE(errorOf([&] { lekar.Post(); }), QString());
        findMedicine(lekar, 1);
        lekar.Delete();
    }
    if (change == 3)
        changeElsewhere();
    lekar.Close();
    if (change == 1)
        fixture.addMedicine({"Аспирин", "", "", 1.0, 9, 1});
    if (change == 2)
        changeElsewhere();
    lekar.Open();
    const QStringList expected = freshRecords();
    QCOMPARE(records(lekar), expected);
    QVERIFY(expected.size() >= 4);
}

void tst_KeptRows::reopeningReadsAReplacedFile() {
    if (TableFixture::onServer())
        QSKIP("a server's table is not a file");
    TableFixture fixture;
    fixture.addMedicine({"Анальгин", "", "", 10.0, 1, 1});
    TDataModule2 dm;
    dm.tabLekar.Open();
    dm.tabLekar.Close();
    // A copy moved over the file: the closed table's connection still sees the old one.
    const QString copy = fixture.path(QStringLiteral("copy.DB"));
    QVERIFY(QFile::copy(fixture.path(kLekList), copy));
    RawConnection(copy).exec(QStringLiteral("UPDATE lek_list SET Nazvan1 = 'Цитрамон'"));
    QCOMPARE(std::rename(QFile::encodeName(copy).constData(),
                         QFile::encodeName(fixture.path(kLekList)).constData()),
             0);
    dm.tabLekar.Open();
    QCOMPARE(names(dm.tabLekar), QStringList({"Цитрамон"}));
}

QTEST_GUILESS_MAIN(tst_KeptRows)
#include "tst_keptrows.moc"
