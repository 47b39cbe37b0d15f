// The medicines list and a medicine's stock card as PDF files, read back with poppler's tools.
// On both engines: table files, or a server with TableFixture::onServer().
#include "data/engine/Storage.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace apteka;
using apteka::engine::Journal;
using apteka::engine::JournalEntry;
using apteka::test::TableFixture;

namespace {

using Operation = JournalEntry::Operation;

// Ten hours ahead of UTC all year: a local day starts at 14:00 UTC the day before.
const char kZone[] = "Asia/Vladivostok";
constexpr int kZoneOffset = 10 * 3600;

const char kUsage[] = "usage: apteka-admin print STORE --pdf FILE [--below PRICE] [--order INDEX] "
                      "[--medicine LEK_ID [--from DATE] [--to DATE]]";

JournalEntry entry(qint64 number, const QDateTime& utc, qint64 medicine, Operation operation,
                   qint64 quantity, qint64 before) {
    JournalEntry made;
    made.number = number;
    made.bookingId = QUuid::createUuid();
    made.time = utc;
    made.workstation = QString("касса-%1").arg(number, 3, 10, QChar('0'));
    made.user = QStringLiteral("ivanova");
    made.medicineId = medicine;
    made.medicineName = medicine == 1 ? QStringLiteral("Аспирин") : QStringLiteral("Бром");
    made.operation = operation;
    made.quantity = quantity;
    made.before = before;
    made.after = before + quantity;
    return made;
}

QDateTime utc(const char* text) {
    return QDateTime::fromString(QLatin1String(text), Qt::ISODate);
}

// A time as the card shows it in the zone above.
QString shownTime(const QDateTime& time) {
    return time.toUTC().addSecs(kZoneOffset).toString("dd.MM.yyyy HH:mm:ss");
}

// What poppler makes of the PDF: a page's text, or the document's information.
QString popplerOutput(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pageText(const QString& pdf, int page) {
    const QString number = QString::number(page);
    return popplerOutput("pdftotext", {"-layout", "-f", number, "-l", number, pdf, "-"});
}

int pageCount(const QString& pdf) {
    const QRegularExpressionMatch pages =
        QRegularExpression("Pages:\\s+(\\d+)").match(popplerOutput("pdfinfo", {pdf}));
    return pages.hasMatch() ? pages.captured(1).toInt() : 0;
}

} // namespace

class tst_PrintCommand : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void printsEveryMedicineOnWholeRows();
    void printsTheOrderAndFilterGiven_data();
    void printsTheOrderAndFilterGiven();
    void refusesWhatIsNoIndexOrPrice_data();
    void refusesWhatIsNoIndexOrPrice();
    void embedsItsFontsOnA4();
    void printsEveryEntryOfTheCardOnWholeRows();
    void cutsTheCardToItsPeriod_data();
    void cutsTheCardToItsPeriod();
    void refusesABadCardCommandLine_data();
    void refusesABadCardCommandLine();
    void failsOnAnUnknownMedicine();

private:
    QString pdf() const { return fixture_->path("list.pdf"); }
    test::ProgramResult run(const QStringList& arguments) const {
        QProcessEnvironment environment = test::withConfigHome(fixture_->path("config"));
        environment.insert("LC_ALL", "C.UTF-8");
        environment.insert("TZ", QLatin1String(kZone));
        return test::runProgram(test::adminProgram(), arguments, environment);
    }
    // Medicines named "Лекарство NNN", added from the last; some with a third name long enough
    // to wrap onto more lines, ending in a word of its own.
    void addMedicines(int count) {
        for (int i = count; i >= 1; --i) {
            const QString number = QString("%1").arg(i, 3, 10, QChar('0'));
            const QString third =
                i % 3 == 0 ? QString("производитель из далёкой страны хвост%1").arg(number)
                           : QString("хвост%1").arg(number);
            fixture_->addMedicine(
                {QString("Лекарство %1").arg(number), QString("таблетки"), third, double(i), i, 1});
            fixture_->addStock({i % 10, QString("Ш-%1").arg(number), i});
        }
        fixture_->addCategory({1, QString("Витамины")});
    }

    void addEntries(const Journal& entries) {
        fixture_->open(schema::stockFileName())->addJournalEntries(entries);
    }
    // Аспирин (Lek_id 1) at 15 with three entries on three local days, the last a reversal,
    // and Бром (Lek_id 2) with an entry of its own.
    void addSmallJournal() {
        fixture_->addMedicine({QString("Аспирин"), QVariant(), QVariant(), 10.0, 1, 1});
        fixture_->addMedicine({QString("Бром"), QVariant(), QVariant(), 20.0, 2, 1});
        fixture_->addStock({15, QString("А-1"), 1});
        JournalEntry reversal =
            entry(4, utc("2024-03-03T02:00:00Z"), 1, Operation::Reversal, 3, 12);
        reversal.reverses = 2;
        addEntries({entry(1, utc("2024-03-01T13:30:00Z"), 1, Operation::Receipt, 5, 10),
                    entry(2, utc("2024-03-01T14:30:00Z"), 1, Operation::Issue, -3, 15),
                    entry(3, utc("2024-03-02T03:00:00Z"), 2, Operation::Receipt, 7, 0), reversal});
    }

    std::unique_ptr<TableFixture> fixture_;
};

void tst_PrintCommand::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void tst_PrintCommand::cleanup() {
    fixture_.reset();
}

void tst_PrintCommand::printsEveryMedicineOnWholeRows() {
    const int count = 150;
    addMedicines(count);
    const test::ProgramResult result = run({"print", fixture_->aliasTarget(), "--pdf", pdf()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, pdf() + ": 150 medicines\n");

    const int pages = pageCount(pdf());
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    int next = 1;
    qint64 sum = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pageText(pdf(), page);
        QVERIFY2(text.contains(QString("стр. %1 из %2").arg(page).arg(pages)), qPrintable(text));
        // Each row that starts on a page ends there: its last word and shelf are on it too.
        qsizetype at = 0;
        while (next <= count) {
            const QString number = QString("%1").arg(next, 3, 10, QChar('0'));
            const qsizetype found = text.indexOf("Лекарство " + number, at);
            if (found < 0)
                break;
            QVERIFY2(text.indexOf("хвост" + number, found) > found, qPrintable(number));
            QVERIFY2(text.indexOf("Ш-" + number, found) > found, qPrintable(number));
            sum += next % 10;
            at = found;
            ++next;
        }
        QCOMPARE(text.contains("Лекарств: "), page == pages);
    }
    QCOMPARE(next, count + 1);
    QVERIFY(pageText(pdf(), pages)
                .contains(
                    QString("Лекарств: 150, сумма остатков: %1").arg(QLocale::c().toString(sum))));
    QVERIFY(pageText(pdf(), 1).contains("Отбор: все лекарства"));
}

void tst_PrintCommand::printsTheOrderAndFilterGiven_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("words");
    QTest::newRow("by name") << QStringList() << QStringList{"Анис", "Бром", "Вата"}
                             << "Порядок: Название";
    QTest::newRow("by price") << QStringList{"--order", "Цена"}
                              << QStringList{"Бром", "Вата", "Анис"} << "Порядок: Цена";
    QTest::newRow("below 20") << QStringList{"--below", "20"} << QStringList{"Бром"}
                              << "Отбор: лекарства с ценой меньше 20";
    QTest::newRow("a price below it is not")
        << QStringList{"--below", "15", "--order", "Номер"} << QStringList{}
        << "Отбор: лекарства с ценой меньше 15";
}

void tst_PrintCommand::printsTheOrderAndFilterGiven() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, names);
    QFETCH(QString, words);
    fixture_->addMedicine({QString("Вата"), QVariant(), QVariant(), 30.0, 1, 1});
    fixture_->addMedicine({QString("Анис"), QVariant(), QVariant(), 99.0, 2, 1});
    fixture_->addMedicine({QString("Бром"), QVariant(), QVariant(), 15.0, 3, 1});
    const test::ProgramResult result =
        run(QStringList{"print", fixture_->aliasTarget(), "--pdf", pdf()} + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString text = pageText(pdf(), 1);
    QVERIFY2(text.contains(words), qPrintable(text));
    QStringList printed;
    for (const QString& name : {QString("Анис"), QString("Бром"), QString("Вата")})
        if (text.contains(name))
            printed << name;
    std::sort(printed.begin(), printed.end(), [&](const QString& a, const QString& b) {
        return text.indexOf(a) < text.indexOf(b);
    });
    QCOMPARE(printed, names);
    QVERIFY(text.contains(QString("Лекарств: %1,").arg(names.size())));
}

void tst_PrintCommand::refusesWhatIsNoIndexOrPrice_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown index")
        << QStringList{"--order", "Склад"}
        << "no index 'Склад' on the medicines; there are: Название, Цена, Номер";
    QTest::newRow("statement for an index")
        << QStringList{"--order", "Cena; DROP TABLE lek_list"} << "no index 'Cena; DROP TABLE";
    QTest::newRow("no price") << QStringList{"--below", "сто"} << "'сто' is no price for --below";
}

void tst_PrintCommand::refusesWhatIsNoIndexOrPrice() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    fixture_->addMedicine({QString("Вата"), QVariant(), QVariant(), 30.0, 1, 1});
    const test::ProgramResult result =
        run(QStringList{"print", fixture_->aliasTarget(), "--pdf", pdf()} + options);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(!QFile::exists(pdf()));
    QCOMPARE(fixture_->rows(schema::medicinesFileName()).size(), size_t(1));
}

void tst_PrintCommand::embedsItsFontsOnA4() {
    addMedicines(3);
    const test::ProgramResult result = run({"print", fixture_->aliasTarget(), "--pdf", pdf()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(popplerOutput("pdfinfo", {pdf()}).contains("(A4)"));
    const QStringList fonts =
        popplerOutput("pdffonts", {pdf()}).split('\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fonts.isEmpty());
    for (const QString& font : fonts) {
        const QStringList columns = font.simplified().split(' ');
        QVERIFY2(columns.size() > 4 && columns[columns.size() - 5] == "yes", qPrintable(font));
    }
}

// A long card: every entry in order, each on one page with both of its ends, the mark where the
// balance moved outside, another medicine's entries left out, the totals at the end.
void tst_PrintCommand::printsEveryEntryOfTheCardOnWholeRows() {
    const int count = 150;
    fixture_->addMedicine({QString("Аспирин"), QVariant(), QVariant(), 10.0, 1, 1});
    fixture_->addMedicine({QString("Бром"), QVariant(), QVariant(), 20.0, 2, 1});
    Journal entries;
    qint64 balance = 0;
    qint64 received = 0;
    qint64 issued = 0;
    const QDateTime start = utc("2024-03-01T08:00:00Z");
    for (qint64 number = 1; number <= count; ++number) {
        if (number == 75)
            balance += 40;
        const bool receipt = number % 3 != 0;
        entries.push_back(entry(number, start.addSecs(60 * number), 1,
                                receipt ? Operation::Receipt : Operation::Issue, receipt ? 3 : -2,
                                balance));
        balance = entries.back().after;
        (receipt ? received : issued) += entries.back().quantity;
        if (number % 50 == 0) {
            entries.push_back(
                entry(1000 + number, start.addSecs(60 * number + 1), 2, Operation::Receipt, 1, 0));
            entries.back().workstation = QStringLiteral("кладовая");
        }
    }
    addEntries(entries);
    Journal card;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(card),
                 [](const JournalEntry& entry) { return entry.medicineId == 1; });
    const test::ProgramResult result =
        run({"print", fixture_->aliasTarget(), "--pdf", pdf(), "--medicine", "1"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, pdf() + ": 150 entries\n");

    const int pages = pageCount(pdf());
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QString first = pageText(pdf(), 1);
    QVERIFY2(first.contains("Карточка товара: Аспирин (Lek_id 1)"), qPrintable(first));
    QVERIFY(first.contains("Период: весь журнал"));
    QVERIFY(first.contains("Склад: " + fixture_->aliasTarget()));
    int next = 1;
    bool marked = false;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pageText(pdf(), page);
        QVERIFY2(text.contains(QString("стр. %1 из %2").arg(page).arg(pages)), qPrintable(text));
        QVERIFY(text.contains("Пользователь"));
        QVERIFY(!text.contains("кладовая"));
        qsizetype at = 0;
        while (next <= count) {
            const JournalEntry& shown = card[size_t(next) - 1];
            const qsizetype found = text.indexOf(shownTime(shown.time), at);
            if (found < 0)
                break;
            if (next == 75) {
                // Its words may take two lines of the cell.
                const qsizetype mark = text.lastIndexOf("изменено вне программы:", found);
                QVERIFY2(mark > at && text.indexOf("+40", mark) < found, qPrintable(text));
                marked = true;
            }
            const qsizetype end = text.indexOf(shown.workstation, found);
            QVERIFY2(end > found, qPrintable(shown.workstation));
            at = end;
            ++next;
        }
        QCOMPARE(text.contains("Остаток на начало"), page == pages);
    }
    QCOMPARE(next, count + 1);
    QVERIFY(marked);
    QVERIFY(pageText(pdf(), pages)
                .contains(QString("Остаток на начало: 0, поступило: +%1, выдано: %2, остаток на "
                                  "конец: %3")
                              .arg(received)
                              .arg(issued)
                              .arg(balance)));
}

void tst_PrintCommand::cutsTheCardToItsPeriod_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("totals");
    const QString first = "01.03.2024 23:30:00";
    const QString second = "02.03.2024 00:30:00";
    const QString reversal = "03.03.2024 12:00:00";
    QTest::newRow("the whole journal")
        << QStringList() << QStringList{first, second, reversal} << "весь журнал"
        << "Остаток на начало: 10, поступило: +8, выдано: -3, остаток на конец: 15";
    QTest::newRow("from a day") << QStringList{"--from", "2024-03-02"}
                                << QStringList{second, reversal} << "с 02.03.2024"
                                << "Остаток на начало: 15, поступило: +3, выдано: -3, остаток "
                                   "на конец: 15";
    QTest::newRow("to a day") << QStringList{"--to", "2024-03-02"} << QStringList{first, second}
                              << "по 02.03.2024"
                              << "Остаток на начало: 10, поступило: +5, выдано: -3, остаток на "
                                 "конец: 12";
    QTest::newRow("one day, both ends in it")
        << QStringList{"--from", "2024-03-02", "--to", "2024-03-02"} << QStringList{second}
        << "с 02.03.2024 по 02.03.2024"
        << "Остаток на начало: 15, поступило: 0, выдано: -3, остаток на конец: 12";
    QTest::newRow("no entries: the stock's balance")
        << QStringList{"--from", "2024-03-04"} << QStringList() << "с 04.03.2024"
        << "Остаток на начало: 15, поступило: 0, выдано: 0, остаток на конец: 15";
}

void tst_PrintCommand::cutsTheCardToItsPeriod() {
    QFETCH(QStringList, options);
    QFETCH(QStringList, times);
    QFETCH(QString, period);
    QFETCH(QString, totals);
    addSmallJournal();
    const test::ProgramResult result = run(
        QStringList{"print", fixture_->aliasTarget(), "--pdf", pdf(), "--medicine", "1"} + options);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.out, QString("%1: %2 entries\n").arg(pdf()).arg(times.size()));
    QCOMPARE(pageCount(pdf()), 1);
    const QString text = pageText(pdf(), 1);
    QVERIFY2(text.contains("Период: " + period), qPrintable(text));
    QVERIFY2(text.contains(totals), qPrintable(text));
    QStringList printed;
    const QRegularExpression time("\\d\\d\\.03\\.2024 \\d\\d:\\d\\d:\\d\\d");
    for (const QRegularExpressionMatch& match : time.globalMatch(text))
        printed << match.captured();
    QCOMPARE(printed, times);
    QCOMPARE(text.contains("Сторно записи 2"), times.contains("03.03.2024 12:00:00"));
    QVERIFY(!text.contains("касса-003"));
}

void tst_PrintCommand::refusesABadCardCommandLine_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("a price with the card") << QStringList{"--medicine", "1", "--below", "5"}
                                           << "'--below' does not go with '--medicine'";
    QTest::newRow("an order with the card") << QStringList{"--order", "Цена", "--medicine", "1"}
                                            << "'--order' does not go with '--medicine'";
    QTest::newRow("a start without the card")
        << QStringList{"--from", "2024-03-01"} << "'--from' goes with '--medicine'";
    QTest::newRow("an end without the card")
        << QStringList{"--below", "5", "--to", "2024-03-01"} << "'--to' goes with '--medicine'";
    QTest::newRow("no such day") << QStringList{"--medicine", "1", "--from", "2024-02-30"}
                                 << "'--from' needs a date YYYY-MM-DD, not '2024-02-30'";
    QTest::newRow("a day written otherwise") << QStringList{"--medicine", "1", "--to", "01.03.2024"}
                                             << "'--to' needs a date YYYY-MM-DD, not '01.03.2024'";
    QTest::newRow("the start after the end")
        << QStringList{"--medicine", "1", "--from", "2024-03-02", "--to", "2024-03-01"}
        << "'--from' 2024-03-02 is after '--to' 2024-03-01";
    QTest::newRow("a name for the number")
        << QStringList{"--medicine", "Аспирин"}
        << "'--medicine' needs a medicine number LEK_ID from 0 to 2147483647, not 'Аспирин'";
}

void tst_PrintCommand::refusesABadCardCommandLine() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    addSmallJournal();
    const test::ProgramResult result =
        run(QStringList{"print", fixture_->aliasTarget(), "--pdf", pdf()} + options);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message + "; " + kUsage), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QVERIFY(!QFile::exists(pdf()));
}

void tst_PrintCommand::failsOnAnUnknownMedicine() {
    addSmallJournal();
    const test::ProgramResult result =
        run({"print", fixture_->aliasTarget(), "--pdf", pdf(), "--medicine", "3"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("no medicine with Lek_id 3"), qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QVERIFY(!QFile::exists(pdf()));
}

QTEST_GUILESS_MAIN(tst_PrintCommand)
#include "tst_printcommand.moc"
