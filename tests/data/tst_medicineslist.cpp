// The medicines list read from the stored tables as the window shows it: the order of a named
// index, the price filter, and the category and stock of the first record with the key.
#include "data/errors/Errors.h"
#include "data/schema/MedicinesList.h"
#include "tests/support/ListedStoreRoom.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

using apteka::schema::ListedMedicine;
using apteka::schema::MedicinesList;
using apteka::test::TableFixture;

namespace {

QString line(const ListedMedicine& medicine) {
    return QStringList{medicine.name1, medicine.category,
                       medicine.price ? QString::number(*medicine.price) : "-",
                       medicine.balance ? QString::number(*medicine.balance) : "-", medicine.shelf}
        .join(" | ");
}

} // namespace

class tst_MedicinesList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { fixture_.reset(); }

    void listsInTheOrderAndFilterGiven_data();
    void listsInTheOrderAndFilterGiven();
    void looksUpTheFirstRecordWithTheKey();
    void refusesAnIndexTheTableLacks();

private:
    std::unique_ptr<TableFixture> fixture_;
};

void tst_MedicinesList::init() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    fixture_ = std::make_unique<TableFixture>();
    apteka::test::fillListedStoreRoom(*fixture_);
}

void tst_MedicinesList::listsInTheOrderAndFilterGiven_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<double>("below");
    QTest::addColumn<QStringList>("names");
    const QStringList byName{"аскорбиновая кислота", "Валидол", "Ношпа", "Парацетамол", "Цитрамон"};
    QTest::newRow("by name") << "Название" << 0.0 << byName;
    QTest::newRow("letter case aside") << "название" << 0.0 << byName;
    QTest::newRow("by price") << "Цена" << 0.0
                              << QStringList{"Валидол", "Цитрамон", "Парацетамол",
                                             "аскорбиновая кислота", "Ношпа"};
    QTest::newRow("by number") << "Номер" << 0.0
                               << QStringList{"аскорбиновая кислота", "Ношпа", "Цитрамон",
                                              "Валидол", "Парацетамол"};
    QTest::newRow("no order: as stored")
        << "" << 0.0
        << QStringList{"Цитрамон", "аскорбиновая кислота", "Парацетамол", "Ношпа", "Валидол"};
    QTest::newRow("by name below 100")
        << "Название" << 100.0 << QStringList{"Валидол", "Парацетамол", "Цитрамон"};
    QTest::newRow("no order below 30.5") << "" << 30.5 << QStringList{"Цитрамон", "Валидол"};
    QTest::newRow("nothing below 10") << "Цена" << 10.0 << QStringList{};
}

void tst_MedicinesList::listsInTheOrderAndFilterGiven() {
    QFETCH(QString, order);
    QFETCH(double, below);
    QFETCH(QStringList, names);
    const MedicinesList list(*fixture_->storage());
    QCOMPARE(list.indexNames(), QStringList({"Название", "Цена", "Номер"}));
    QStringList listed;
    for (const ListedMedicine& medicine :
         list.entries(order, below > 0 ? std::optional(below) : std::nullopt))
        listed << medicine.name1;
    QCOMPARE(listed, names);
}

void tst_MedicinesList::looksUpTheFirstRecordWithTheKey() {
    QStringList lines;
    for (const ListedMedicine& medicine :
         MedicinesList(*fixture_->storage()).entries("Номер", std::nullopt))
        lines << line(medicine);
    QCOMPARE(lines,
             QStringList(
                 {"аскорбиновая кислота | Витамины | 100 | 20 | Б-2",
                  "Ношпа | Анальгетики | 150 | 0 | В-3", "Цитрамон | Анальгетики | 25 | 10 | А-1",
                  "Валидол | Анальгетики | 12.5 | 500 | Г-4", "Парацетамол |  | 30.5 | - | "}));
}

void tst_MedicinesList::refusesAnIndexTheTableLacks() {
    const MedicinesList list(*fixture_->storage());
    QVERIFY_THROWS_EXCEPTION(apteka::Error, list.entries("Стеллаж", std::nullopt));
}

QTEST_MAIN(tst_MedicinesList)
#include "tst_medicineslist.moc"
