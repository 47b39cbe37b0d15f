// A field's values as the table's record holds them: written within their bounds and size, in
// edit or insert state only.
#include "data/Unit2.h"
#include "tests/dataset/TableReadings.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

using apteka::dataset::Table;
using apteka::test::errorOf;
using apteka::test::kSklad;
using apteka::test::stored;
using apteka::test::TableFixture;

class tst_Field : public QObject {
    Q_OBJECT
private slots:
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void integerWriteChecksTheRange_data();
    void integerWriteChecksTheRange();
    void writingOutsideEditIsRefused();
    void textIsCutToTheFieldSize();
};

void tst_Field::integerWriteChecksTheRange_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value"); // a double is written as a float
    QTest::addColumn<QString>("message");
    QTest::newRow("top of the balance range") << "Ostatok" << QVariant(qint64(1000)) << "";
    QTest::newRow("bottom of the balance range") << "Ostatok" << QVariant(qint64(0)) << "";
    QTest::newRow("above 1000")
        << "Ostatok" << QVariant(qint64(1001))
        << "1001 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000";
    QTest::newRow("below 0")
        << "Ostatok" << QVariant(qint64(-1))
        << "-1 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000";
    QTest::newRow("16-bit field without bounds")
        << "Lek_id" << QVariant(qint64(40000))
        << "40000 is not a valid value for field 'Lek_id'. The allowed range is -32768 to 32767";
    QTest::newRow("far below, every digit")
        << "Lek_id" << QVariant(qint64(-9007199254740993))
        << "-9007199254740993 is not a valid value for field 'Lek_id'. The allowed range is "
           "-32768 to 32767";
    QTest::newRow("float rounded into the range") << "Ostatok" << QVariant(999.6) << "";
    QTest::newRow("float beyond any integer")
        << "Ostatok" << QVariant(1e30)
        << "1e+30 is not a valid value for field 'Ostatok'. The allowed range is 0 to 1000";
}

void tst_Field::integerWriteChecksTheRange() {
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    const QVariant before = dm.tabSklad.FieldByName(field)->Value();
    QCOMPARE(errorOf([&] {
                 apteka::dataset::Field* target = dm.tabSklad.FieldByName(field);
                 if (value.typeId() == QMetaType::Double)
                     target->SetAsFloat(value.toDouble());
                 else
                     target->SetAsInteger(value.toLongLong());
             }),
             message);
    if (message.isEmpty()) {
        QCOMPARE(dm.tabSklad.FieldByName(field)->AsInteger(), qRound(value.toDouble()));
    } else {
        QCOMPARE(dm.tabSklad.FieldByName(field)->Value(), before);
        QCOMPARE(dm.tabSklad.state(), Table::State::Edit);
    }
}

void tst_Field::writingOutsideEditIsRefused() {
    TableFixture fixture;
    fixture.addStock({10, "A-1", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    QCOMPARE(errorOf([&] { dm.tabSklad.FieldByName("Ostatok")->SetAsInteger(5); }),
             QStringLiteral("tabSklad: Dataset not in edit or insert mode"));
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }),
             QStringLiteral("tabSklad: Dataset not in edit or insert mode"));
    // A closed table is outside edit and insert too.
    dm.tabSklad.Close();
    QCOMPARE(errorOf([&] { dm.tabSklad.Post(); }),
             QStringLiteral("tabSklad: Dataset not in edit or insert mode"));
}

void tst_Field::textIsCutToTheFieldSize() {
    TableFixture fixture;
    fixture.addStock({1, "", 1});
    TDataModule2 dm;
    dm.tabSklad.Open();
    dm.tabSklad.Edit();
    dm.tabSklad.FieldByName("Stellaj")->SetAsString(QString(25, QChar(u'Ш')));
    dm.tabSklad.Post();
    QCOMPARE(stored(fixture, kSklad, 0, 1).toString(), QString(20, QChar(u'Ш')));
}

QTEST_GUILESS_MAIN(tst_Field)
#include "tst_field.moc"
