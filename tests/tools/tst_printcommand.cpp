#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace apteka;
using apteka::test::TableFixture;

namespace {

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

private:
    QString pdf() const { return fixture_->path("list.pdf"); }
    test::ProgramResult run(const QStringList& arguments) const {
        QProcessEnvironment environment = test::withConfigHome(fixture_->path("config"));
        environment.insert("LC_ALL", "C.UTF-8");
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

QTEST_GUILESS_MAIN(tst_PrintCommand)
#include "tst_printcommand.moc"
