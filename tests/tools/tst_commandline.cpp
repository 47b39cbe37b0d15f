#include "data/engine/AliasRegistry.h"
#include "data/errors/Errors.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"
#include "tools/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace apteka;
using apteka::test::TableFixture;

namespace {

// The working directory for one scope.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const QString& path) : old_(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~WorkingDirectory() { QDir::setCurrent(old_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    QString old_;
};

} // namespace

class tst_CommandLine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void storePlace_data();
    void storePlace();
    void unknownStoreFails_data();
    void unknownStoreFails();
    void commandsTakeAnAliasName_data();
    void commandsTakeAnAliasName();

private:
    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<QTemporaryDir> work_;
};

void tst_CommandLine::init() {
    // Aliases and tables on the engine the tests run on (TableFixture::onServer()).
    fixture_ = std::make_unique<TableFixture>();
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(work_->path()).mkpath("tables/lekbaz-old"));
}

void tst_CommandLine::cleanup() {
    work_.reset();
    fixture_.reset();
}

void tst_CommandLine::storePlace_data() {
    QTest::addColumn<QString>("made"); // a directory made in the working directory first
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("expected"); // ALIAS: the alias's target, WORK: the directory
    const QString uri = QStringLiteral("postgresql://clerk@server/apteka");
    QTest::newRow("a server") << QString() << uri << uri;
    QTest::newRow("an alias") << QString() << "lekbaz"
                              << "ALIAS";
    QTest::newRow("an alias in capitals") << QString() << "LEKBAZ"
                                          << "ALIAS";
    QTest::newRow("a directory") << QString() << "tables"
                                 << "WORK/tables";
    QTest::newRow("a directory, untidy") << QString() << "./tables//lekbaz-old/"
                                         << "WORK/tables/lekbaz-old";
    // Seen before the alias: what the user has in front of him wins.
    QTest::newRow("a directory of an alias's name") << "lekbaz"
                                                    << "lekbaz"
                                                    << "WORK/lekbaz";
}

void tst_CommandLine::storePlace() {
    QFETCH(QString, made);
    QFETCH(QString, word);
    QFETCH(QString, expected);
    if (!made.isEmpty()) {
        QVERIFY(QDir(work_->path()).mkdir(made));
    }
    const WorkingDirectory here(work_->path());
    expected.replace("ALIAS", fixture_->aliasTarget())
        .replace("WORK", QDir(work_->path()).canonicalPath());
    QCOMPARE(tools::storePlace(word), expected);
}

void tst_CommandLine::unknownStoreFails_data() {
    QTest::addColumn<QString>("word");
    QTest::newRow("no such alias") << "nowhere";
    QTest::newRow("no such directory") << "tables/nowhere";
    // A path is no alias name, even when it ends in one.
    QTest::newRow("a path ending in an alias") << "tables/lekbaz";
    QTest::newRow("a file") << "tables/plain";
}

void tst_CommandLine::unknownStoreFails() {
    QFETCH(QString, word);
    QFile plain(work_->filePath("tables/plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const WorkingDirectory here(work_->path());
    try {
        tools::storePlace(word);
        QFAIL("found");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), "no such directory or alias: " + word);
    }
}

void tst_CommandLine::commandsTakeAnAliasName_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output"); // PLACE: the alias's target, FILE: the CSV file
    QTest::newRow("export") << QStringList{"export", "lekbaz", "--csv", "list.csv"}
                            << "FILE/list.csv: 0 rows\n";
    QTest::newRow("journal") << QStringList{"journal", "Lekbaz", "--csv", "journal.csv"}
                             << "FILE/journal.csv: 0 entries\n";
    QTest::newRow("check") << QStringList{"check", "LEKBAZ"}
                           << "PLACE: the journal and the balances of 0 medicines agree\n";
}

// The fixture's alias names its tables, on files or on the server.
void tst_CommandLine::commandsTakeAnAliasName() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    if (arguments.contains("--csv")) {
        arguments.last() = work_->filePath(arguments.last());
    }
    const test::ProgramResult result = test::runProgram(
        test::adminProgram(), arguments, QProcessEnvironment::systemEnvironment(), work_->path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(
        result.out,
        output.replace("PLACE", fixture_->storage()->location()).replace("FILE", work_->path()));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
