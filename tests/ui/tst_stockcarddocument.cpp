// The stock card on paper: the texts the card window shows, for the lines and totals of the
// entries of a period, under a header that says the period in words.
#include "ui/print/StockCardDocument.h"

#include <QLocale>
#include <QTest>

#include <ctime>

using apteka::print::CardEntry;
using apteka::print::CardTotals;
using apteka::print::PrintDocument;

namespace {

using Operation = CardEntry::Operation;

CardEntry entry(qint64 number, const char* utc, Operation operation, qint64 quantity,
                qint64 before) {
    CardEntry made;
    made.number = number;
    made.time = QDateTime::fromString(QLatin1String(utc), Qt::ISODate);
    made.operation = operation;
    made.quantity = quantity;
    made.before = before;
    made.after = before + quantity;
    made.user = QStringLiteral("ivanova");
    made.workstation = QStringLiteral("kassa-1");
    return made;
}

PrintDocument document(std::vector<CardEntry> entries, qint64 balance, QDate from, QDate to) {
    std::vector<apteka::print::CardLine> lines = apteka::print::cardLines(std::move(entries));
    const CardTotals totals = CardTotals::of(lines, balance);
    const apteka::print::StockCardSetting setting{
        apteka::print::cardMedicine(QStringLiteral("Аспирин"), 7),
        QStringLiteral("lekbaz (/srv/apteka)"), from, to,
        QDateTime(QDate(2024, 4, 1), QTime(9, 5))};
    return apteka::print::stockCardDocument(setting, lines, totals);
}

} // namespace

class tst_StockCardDocument : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheCardOfAPeriod();
    void standsAtTheBalanceWithoutEntries();
    void saysThePeriodInWords_data();
    void saysThePeriodInWords();
};

void tst_StockCardDocument::initTestCase() {
    // Five hours east of UTC: a time printed in UTC is wrong.
    qputenv("TZ", "XYZ-5");
    tzset();
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// The entries of March from the 2nd: the opening balance is what the first of them found, a
// balance moved outside between two is marked, a reversal names what it takes back, and the
// role shows beside another login.
void tst_StockCardDocument::showsTheCardOfAPeriod() {
    CardEntry reversal = entry(9, "2024-03-05T10:00:00Z", Operation::Reversal, 3, 20);
    reversal.reverses = 6;
    reversal.role = QStringLiteral("apteka_clerk");
    const PrintDocument printed =
        document({entry(4, "2024-03-02T08:30:00Z", Operation::Receipt, 5, 10),
                  entry(6, "2024-03-04T19:15:30Z", Operation::Issue, -3, 15), reversal},
                 0, QDate(2024, 3, 2), QDate(2024, 3, 31));
    QCOMPARE(printed.title, QStringLiteral("Карточка товара: Аспирин (Lek_id 7)"));
    QCOMPARE(printed.headerLines,
             QStringList(
                 {"Склад: lekbaz (/srv/apteka)", "Период: с 02.03.2024 по 31.03.2024",
                  "Дата и время: " + QLocale().toString(QDateTime(QDate(2024, 4, 1), QTime(9, 5)),
                                                        QLocale::ShortFormat)}));
    QStringList titles;
    for (const apteka::print::PrintColumn& column : printed.columns)
        titles << column.title;
    QCOMPARE(titles, QStringList({"№", "Время", "Операция", "Количество", "Было", "Стало",
                                  "Пользователь", "Рабочее место"}));
    QCOMPARE(printed.columns[3].alignment, Qt::AlignRight);
    QCOMPARE(printed.columns[2].alignment, Qt::AlignLeft);
    const std::vector<QStringList> rows{
        {"4", "02.03.2024 13:30:00", "Приход", "+5", "10", "15", "ivanova", "kassa-1"},
        {"6", "05.03.2024 00:15:30", "Расход", "-3", "15", "12", "ivanova", "kassa-1"},
        {"", "", "изменено вне программы: +8", "", "12", "20", "", ""},
        {"9", "05.03.2024 15:00:00", "Сторно записи 6", "+3", "20", "23", "ivanova (apteka_clerk)",
         "kassa-1"}};
    QCOMPARE(printed.rows, rows);
    QCOMPARE(
        printed.lastLine,
        QStringLiteral("Остаток на начало: 10, поступило: +8, выдано: -3, остаток на конец: 23"));
}

void tst_StockCardDocument::standsAtTheBalanceWithoutEntries() {
    const PrintDocument printed = document({}, 42, QDate(2024, 5, 1), QDate());
    QVERIFY(printed.rows.empty());
    QCOMPARE(printed.headerLines.value(1), QStringLiteral("Период: с 01.05.2024"));
    QCOMPARE(
        printed.lastLine,
        QStringLiteral("Остаток на начало: 42, поступило: 0, выдано: 0, остаток на конец: 42"));
}

void tst_StockCardDocument::saysThePeriodInWords_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("words");
    QTest::newRow("both ends open") << QDate() << QDate() << "весь журнал";
    QTest::newRow("from a day") << QDate(2024, 3, 1) << QDate() << "с 01.03.2024";
    QTest::newRow("up to a day") << QDate() << QDate(2024, 12, 31) << "по 31.12.2024";
    QTest::newRow("one day") << QDate(2024, 3, 1) << QDate(2024, 3, 1)
                             << "с 01.03.2024 по 01.03.2024";
}

void tst_StockCardDocument::saysThePeriodInWords() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, words);
    QCOMPARE(apteka::print::periodInWords(from, to), words);
}

QTEST_GUILESS_MAIN(tst_StockCardDocument)
#include "tst_stockcarddocument.moc"
