#include "data/engine/OpenStorage.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/TableFixture.h"
#include "tests/support/TestDatabase.h"
#include "tools/CommandHelp.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace apteka::engine;
using namespace apteka::schema;
using apteka::tools::AdminCommand;
using apteka::tools::adminCommands;

namespace {

using Result = apteka::test::ProgramResult;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry under the directory, with its size, for telling that nothing was made or changed.
QStringList tree(const QString& directory) {
    QStringList entries;
    QDirIterator it(directory, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size());
    }
    entries.sort();
    return entries;
}

} // namespace

class tst_Admin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void initDemoFillsStoreRoom();
    void initWithoutDemoIsEmpty();
    void initRefusesExistingTables();
    void initForceReplaces();
    void initMakesMissingDirectory();
    void initFailsWhereNoDirectoryCanBe_data();
    void initFailsWhereNoDirectoryCanBe();
    void generateIsDeterministic();
    void aliasSetAndShow();
    void aliasShowUnknownFails();
    void aliasOfAServer_data();
    void aliasOfAServer();
    void initAndCopyOnAServer();
    void help_data();
    void help();
    void withoutACommand_data();
    void withoutACommand();
    void badCommandLine_data();
    void badCommandLine();
    void lostOutputFails_data();
    void lostOutputFails();

private:
    Result run(const QStringList& arguments, const QString& workingDir = QString()) const;
    QString dataDir() const { return temp_->filePath("data"); }
    RowStore readTable(const QString& fileName) const {
        return openStorage(dataDir())->openTable(fileName)->readAll();
    }

    std::unique_ptr<QTemporaryDir> temp_;
};

void tst_Admin::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(dataDir()));
}

void tst_Admin::cleanup() {
    temp_.reset();
}

Result tst_Admin::run(const QStringList& arguments, const QString& workingDir) const {
    return apteka::test::runAdmin(arguments, temp_->filePath("config"),
                                  workingDir.isEmpty() ? temp_->path() : workingDir);
}

void tst_Admin::initDemoFillsStoreRoom() {
    const Result result = run({"init", dataDir(), "--demo"});
    QCOMPARE(result.exitCode, 0);
    for (const QString& name : standardFileNames()) {
        const auto table = openStorage(dataDir())->openTable(name);
        QCOMPARE(table->schema().fields.size(), standardSchema(name)->fields.size());
        QCOMPARE(table->schema().indexes.size(), standardSchema(name)->indexes.size());
    }
    const RowStore categories = readTable(categoriesFileName());
    const RowStore medicines = readTable(medicinesFileName());
    const RowStore stock = readTable(stockFileName());
    QCOMPARE(categories.slotCount(), 6);
    QVERIFY(medicines.slotCount() >= 25 && medicines.slotCount() <= 35);

    QSet<int> categoryIds;
    for (int slot = 0; slot < categories.slotCount(); ++slot) {
        categoryIds.insert(categories.column(0).integer(slot));
    }
    QCOMPARE(categoryIds, (QSet<int>{1, 2, 3, 4, 5, 6}));

    // Field positions as in the standard schema.
    const int name1 = 0, price = 3, medicineId = 4, category = 5;
    const int balance = 0, stockMedicine = 2;
    QHash<int, int> balances;
    for (int slot = 0; slot < stock.slotCount(); ++slot) {
        QVERIFY(!balances.contains(stock.column(stockMedicine).integer(slot)));
        balances.insert(stock.column(stockMedicine).integer(slot),
                        stock.column(balance).integer(slot));
    }
    int withoutStock = 0, soldOut = 0, exactlyHundred = 0, cheap = 0;
    QSet<int> ids;
    QStringList namesInIdOrder(medicines.slotCount());
    QStringList names;
    for (int slot = 0; slot < medicines.slotCount(); ++slot) {
        const int id = medicines.column(medicineId).integer(slot);
        QVERIFY(id >= 1 && id <= medicines.slotCount());
        ids.insert(id);
        QVERIFY(categoryIds.contains(medicines.column(category).integer(slot)));
        const double cena = medicines.column(price).real(slot);
        exactlyHundred += cena == 100.0;
        cheap += cena < 100.0;
        const QString name = medicines.column(name1).value(slot).toString();
        QVERIFY(!name.isEmpty() && name.size() <= 30);
        namesInIdOrder[id - 1] = name;
        names << name;
        if (!balances.contains(id)) {
            ++withoutStock;
        } else {
            soldOut += balances.value(id) == 0;
        }
    }
    QCOMPARE(ids.size(), medicines.slotCount());
    QCOMPARE(withoutStock, 1);
    QCOMPARE(soldOut, 1);
    QCOMPARE(exactlyHundred, 1);
    QVERIFY(cheap > 0);
    for (int value : std::as_const(balances)) {
        QVERIFY(value >= 0 && value <= 1000);
    }
    QStringList sorted = names;
    sorted.sort();
    QVERIFY(namesInIdOrder != sorted);
    QVERIFY(names != sorted);
    QVERIFY(result.out.contains(medicinesFileName()));
}

void tst_Admin::initWithoutDemoIsEmpty() {
    QCOMPARE(run({"init", dataDir()}).exitCode, 0);
    for (const QString& name : standardFileNames()) {
        QCOMPARE(readTable(name).slotCount(), 0);
    }
    QCOMPARE(QDir(dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"kategorii.db", "lek_list.DB", "sklad.db"}));
}

void tst_Admin::initRefusesExistingTables() {
    const QString stock = QDir(dataDir()).filePath(stockFileName());
    QFile file(stock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not to be overwritten");
    file.close();

    const Result result = run({"init", dataDir(), "--demo"});
    QVERIFY(result.exitCode != 0);
    QVERIFY2(result.err.startsWith("apteka-admin: ") && result.err.count('\n') == 1,
             qPrintable(result.err));
    QVERIFY(result.err.contains(stockFileName()) && result.err.contains("--force"));
    QCOMPARE(fileBytes(stock), QByteArray("not to be overwritten"));
    QCOMPARE(QDir(dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{stockFileName()});
}

void tst_Admin::initForceReplaces() {
    QCOMPARE(run({"init", dataDir(), "--demo"}).exitCode, 0);
    QCOMPARE(run({"init", dataDir(), "--force"}).exitCode, 0);
    for (const QString& name : standardFileNames()) {
        QCOMPARE(readTable(name).slotCount(), 0);
    }
    // The three tables and the demo's report text; no scratch directory is left.
    QCOMPARE(
        QDir(dataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        4);
}

void tst_Admin::initMakesMissingDirectory() {
    const QString missing = temp_->filePath("new/store/room");
    const Result result = run({"init", missing, "--demo"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(QDir(missing).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"kategorii.db", "lek_list.DB", "Opisanie3.txt", "sklad.db"}));
    QCOMPARE(openStorage(missing)->openTable(medicinesFileName())->readAll().slotCount(), 30);
    QVERIFY(result.out.startsWith(QDir(missing).filePath(categoriesFileName()) + ": 6 rows\n"));
}

void tst_Admin::initFailsWhereNoDirectoryCanBe_data() {
    QTest::addColumn<QString>("place");    // below the temporary directory
    QTest::addColumn<QString>("expected"); // the message after "apteka-admin: "; {} the place
    QTest::newRow("a file") << "plain"
                            << "{} is not a directory";
    QTest::newRow("below a file") << "plain/inner/tables"
                                  << "cannot create the directory {}";
}

void tst_Admin::initFailsWhereNoDirectoryCanBe() {
    QFETCH(QString, place);
    QFETCH(QString, expected);
    QFile plain(temp_->filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = temp_->filePath(place);

    const Result result = run({"init", path, "--demo"});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, "apteka-admin: " + expected.replace("{}", path) + "\n");
    QCOMPARE(QDir(temp_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"data", "plain"}));
}

void tst_Admin::generateIsDeterministic() {
    const int count = 700;
    QCOMPARE(run({"init", dataDir(), "--generate", QString::number(count)}).exitCode, 0);
    const RowStore medicines = readTable(medicinesFileName());
    const RowStore stock = readTable(stockFileName());
    QCOMPARE(readTable(categoriesFileName()).slotCount(), 100);
    QCOMPARE(medicines.slotCount(), count);
    QCOMPARE(stock.slotCount(), count);

    QSet<int> stocked;
    for (int slot = 0; slot < count; ++slot) {
        stocked.insert(stock.column(2).integer(slot));
    }
    QCOMPARE(stocked.size(), count);
    QVERIFY(stock.column(2).integer(0) + 1 != stock.column(2).integer(1));
    QStringList names;
    for (int slot = 0; slot < count; ++slot) {
        names << medicines.column(0).value(slot).toString();
        QVERIFY(names.last().size() <= 30);
        QCOMPARE(medicines.column(4).integer(slot), slot + 1);
    }
    QStringList sorted = names;
    sorted.sort();
    QVERIFY(names != sorted);

    const QString again = temp_->filePath("again");
    QVERIFY(QDir().mkpath(again));
    QCOMPARE(run({"init", again, "--generate", QString::number(count)}).exitCode, 0);
    const RowStore repeated = openStorage(again)->openTable(medicinesFileName())->readAll();
    for (int slot = 0; slot < count; slot += 37) {
        QCOMPARE(repeated.row(slot), medicines.row(slot));
    }
}

void tst_Admin::aliasSetAndShow() {
    QVERIFY(QDir().mkpath(temp_->filePath("work/rel")));
    const Result set = run({"alias", "set", "lekbaz", "rel"}, temp_->filePath("work"));
    QCOMPARE(set.exitCode, 0);
    const QString expected = "lekbaz=" + temp_->filePath("work/rel") + "\n";
    QCOMPARE(set.out, expected);
    QCOMPARE(run({"alias", "set", "other", dataDir()}).exitCode, 0);

    const Result show = run({"alias", "show", "lekbaz"});
    QCOMPARE(show.exitCode, 0);
    QCOMPARE(show.out, expected);
    const Result all = run({"alias", "show"});
    QCOMPARE(all.exitCode, 0);
    QCOMPARE(all.out, expected + "other=" + dataDir() + "\n");
}

void tst_Admin::aliasShowUnknownFails() {
    const Result result = run({"alias", "show", "lekbaz"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.startsWith("apteka-admin: ") && result.err.contains("lekbaz"),
             qPrintable(result.err));

    const Result missingDir = run({"alias", "set", "lekbaz", temp_->filePath("nowhere")});
    QCOMPARE(missingDir.exitCode, 1);
    QCOMPARE(run({"alias", "show"}).out, QString());
}

void tst_Admin::aliasOfAServer_data() {
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("stored");
    QTest::newRow("host and user") << "postgresql://clerk@server/apteka" << true;
    QTest::newRow("socket directory") << "postgresql:///apteka?host=/run/postgresql" << true;
    QTest::newRow("with a password") << "postgresql://clerk:s3cret@server/apteka" << false;
}

// A server is not reached for defining its alias: the program connects at its start.
void tst_Admin::aliasOfAServer() {
    QFETCH(QString, uri);
    QFETCH(bool, stored);
    const Result set = run({"alias", "set", "lekbaz", uri});
    QCOMPARE(set.exitCode, stored ? 0 : 1);
    QCOMPARE(run({"alias", "show", "lekbaz"}).out, stored ? "lekbaz=" + uri + "\n" : QString());
    if (!stored) {
        QVERIFY2(set.err.startsWith("apteka-admin: ") && set.err.contains("~/.pgpass") &&
                     !set.err.contains("s3cret"),
                 qPrintable(set.err));
    }
}

// A store room onto a server and back: init fills an existing database, copy moves the
// tables either way.
void tst_Admin::initAndCopyOnAServer() {
    if (!apteka::test::TableFixture::onServer())
        QSKIP("needs the test cluster (APTEKA_TEST_ENGINE=postgres)");
    const apteka::test::TestDatabase database;
    const QString& uri = database.uri();
    const Result init = run({"init", uri, "--demo"});
    QCOMPARE(init.exitCode, 0);
    QCOMPARE(init.out.split('\n')[1], QStringLiteral("'lek_list' at %1: 30 rows").arg(uri));
    const Result again = run({"init", uri});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains("--force"), qPrintable(again.err));

    QCOMPARE(run({"copy", uri, dataDir()}).exitCode, 0);
    QCOMPARE(readTable(medicinesFileName()).slotCount(), 30);
    QCOMPARE(run({"init", dataDir(), "--force", "--generate", "50"}).exitCode, 0);
    QCOMPARE(run({"copy", dataDir(), uri, "--force"}).exitCode, 0);
    QCOMPARE(run({"copy", uri, temp_->filePath("back")}).exitCode, 0);
    QCOMPARE(
        openStorage(temp_->filePath("back"))->openTable(medicinesFileName())->readAll().slotCount(),
        50);

    const QString elsewhere = apteka::test::TestDatabase::withDatabase(uri, "nowhere");
    const Result failed = run({"copy", dataDir(), elsewhere});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.startsWith("apteka-admin: Cannot connect to " + elsewhere + ": ") &&
                 failed.err.contains("\"nowhere\" does not exist") && failed.err.count('\n') == 1,
             qPrintable(failed.err));
}

void tst_Admin::help_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("command"); // empty: the program's own help
    QTest::newRow("--help") << QStringList{"--help"} << QString();
    QTest::newRow("-h") << QStringList{"-h"} << QString();
    for (const AdminCommand& command : adminCommands()) {
        for (const char* option : {"--help", "-h"}) {
            QTest::addRow("%s %s", command.name, option)
                << QStringList{command.name, option} << QString(command.name);
        }
    }
    QTest::newRow("after a place and an option")
        << QStringList{"init", "more", "--demo", "--help"} << "init";
    QTest::newRow("between the places")
        << QStringList{"alias", "set", "lekbaz", "-h", "data"} << "alias";
    QTest::newRow("where a value goes")
        << QStringList{"export", "data", "--csv", "--help"} << "export";
    QTest::newRow("after a bad option")
        << QStringList{"import", "--bogus", "old", "data", "-h"} << "import";
}

// The help on stdout, and nothing else done: no directory made, no alias defined.
void tst_Admin::help() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, command);
    const QStringList before = tree(temp_->path());
    // Printing starts a GUI application, which wants a runtime directory of the user's.
    QProcessEnvironment environment = apteka::test::withConfigHome(temp_->filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", temp_->path());
    const Result result =
        apteka::test::runProgram(apteka::test::adminProgram(), arguments, environment);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QString());
    QCOMPARE(tree(temp_->path()), before);
    QStringList lines = result.out.split('\n');
    QCOMPARE(lines.takeLast(), QString());
    if (command.isEmpty()) {
        QCOMPARE(lines.first(), "usage: apteka-admin COMMAND [ARGUMENTS]");
        for (const AdminCommand& each : adminCommands()) {
            const QString line = ("  " + QString(each.name)).leftJustified(12) + each.summary;
            QVERIFY2(lines.contains(line), qPrintable(line));
        }
        QCOMPARE(lines.last(), "'apteka-admin COMMAND --help' tells a command's options.");
        return;
    }
    const AdminCommand* shown = apteka::tools::findCommand(command);
    QVERIFY(shown);
    // The usage told one form a line, the later ones under the first's program name.
    const QString later = "       apteka-admin " + command + ' ';
    QStringList forms;
    for (const QString& line : std::as_const(lines)) {
        if (line.startsWith("usage: ")) {
            forms << line;
        } else if (line.startsWith(later)) {
            forms << line.mid(later.size() - command.size() - 1);
        } else {
            QVERIFY2(line.size() < 80, qPrintable(line));
        }
    }
    QCOMPARE(forms.join(" | "), QString(shown->usage));
    QVERIFY(lines.first().startsWith("usage: apteka-admin " + command + ' '));
    for (const apteka::tools::OptionHelp& option : shown->options) {
        const QString start = "  " + QString(option.term) + ' ';
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString& line) { return line.startsWith(start); }),
                 option.term);
    }
}

void tst_Admin::withoutACommand_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << "unknown command 'frobnicate'";
    QTest::newRow("misspelt command")
        << QStringList{"inti", "data", "--help"} << "unknown command 'inti'";
    QTest::newRow("option for a command") << QStringList{"--demo"} << "unknown option '--demo'";
    QTest::newRow("help and more") << QStringList{"--help", "init"} << "unexpected 'init'";
    QTest::newRow("version and more")
        << QStringList{"--version", "--help"} << "unexpected '--help'";
}

// No command to tell the usage of: what is wrong and where the help is, on one line.
void tst_Admin::withoutACommand() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err,
             "apteka-admin: " + problem + "; 'apteka-admin --help' lists the commands\n");
    QCOMPARE(result.out, QString());
}

void tst_Admin::badCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    const QString count = QStringLiteral("'--generate' needs a number of medicines from 1 to "
                                         "100000000");
    QTest::newRow("init without directory") << QStringList{"init"} << "no DIR given";
    QTest::newRow("init with options only") << QStringList{"init", "--demo"} << "no DIR given";
    QTest::newRow("misspelt option")
        << QStringList{"init", "data", "--demoo"} << "unknown option '--demoo'";
    QTest::newRow("option in capitals")
        << QStringList{"init", "data", "--Force"} << "unknown option '--Force'";
    QTest::newRow("one dash") << QStringList{"init", "-demo"} << "unknown option '-demo'";
    QTest::newRow("a lone dash") << QStringList{"init", "-"} << "unknown option '-'";
    QTest::newRow("dash of a word processor")
        << QStringList{"init", "data", "\u2014demo"} << "unknown option '\u2014demo'";
    QTest::newRow("value after '='")
        << QStringList{"init", "data", "--generate=5"} << "unknown option '--generate=5'";
    QTest::newRow("two directories") << QStringList{"init", "data", "more"} << "unexpected 'more'";
    QTest::newRow("empty directory") << QStringList{"init", ""} << "an empty argument";
    QTest::newRow("force twice") << QStringList{"init", "data", "--force", "--force"}
                                 << "'--force' is given twice";
    QTest::newRow("generate twice")
        << QStringList{"init", "data", "--generate", "5", "--generate", "6"}
        << "'--generate' is given twice";
    QTest::newRow("generate without count") << QStringList{"init", "data", "--generate"} << count;
    QTest::newRow("generate bad count")
        << QStringList{"init", "data", "--generate", "many"} << count + ", not 'many'";
    QTest::newRow("generate nothing")
        << QStringList{"init", "data", "--generate", "0"} << count + ", not '0'";
    QTest::newRow("generate fewer than nothing")
        << QStringList{"init", "data", "--generate", "-5"} << count + ", not '-5'";
    QTest::newRow("generate a fraction")
        << QStringList{"init", "data", "--generate", "1.5"} << count + ", not '1.5'";
    QTest::newRow("generate too many")
        << QStringList{"init", "data", "--generate", "100000001"} << count + ", not '100000001'";
    QTest::newRow("generate past 32 bits")
        << QStringList{"init", "data", "--generate", "99999999999"}
        << count + ", not '99999999999'";
    QTest::newRow("generate an option")
        << QStringList{"init", "data", "--generate", "--force"} << count + ", not '--force'";
    QTest::newRow("demo and generate") << QStringList{"init", "data", "--demo", "--generate", "5"}
                                       << "'--demo' and '--generate' exclude each other";
    QTest::newRow("import nothing") << QStringList{"import"} << "no SRC given";
    QTest::newRow("import without target") << QStringList{"import", "old"} << "no DIR given";
    QTest::newRow("import three places")
        << QStringList{"import", "old", "data", "more"} << "unexpected 'more'";
    QTest::newRow("import unknown option")
        << QStringList{"import", "old", "data", "--demo"} << "unknown option '--demo'";
    QTest::newRow("import one dash")
        << QStringList{"import", "-old", "data"} << "unknown option '-old'";
    QTest::newRow("export nothing") << QStringList{"export"} << "no STORE given";
    QTest::newRow("export in another dialect")
        << QStringList{"export", "data", "--csv", "a", "--dialect", "excel"}
        << "'--dialect' needs rfc4180 or ru, not 'excel'";
    QTest::newRow("export dialect without value")
        << QStringList{"export", "data", "--csv", "a", "--dialect"}
        << "'--dialect' needs rfc4180 or ru";
    QTest::newRow("journal dialect without a file")
        << QStringList{"journal", "data", "--dialect", "ru"} << "'--dialect' goes with '--csv'";
    QTest::newRow("export without --csv") << QStringList{"export", "data"} << "no --csv FILE given";
    QTest::newRow("export without the option name")
        << QStringList{"export", "data", "list.csv"} << "unexpected 'list.csv'";
    QTest::newRow("export without file")
        << QStringList{"export", "data", "--csv"} << "'--csv' needs a FILE";
    QTest::newRow("export an option as file") << QStringList{"export", "data", "--csv", "--force"}
                                              << "'--csv' needs a FILE, not '--force'";
    QTest::newRow("export to a dash")
        << QStringList{"export", "data", "--csv", "-"} << "'--csv' needs a FILE, not '-'";
    QTest::newRow("export to nothing")
        << QStringList{"export", "data", "--csv", ""} << "'--csv' needs a FILE, not ''";
    QTest::newRow("export two files")
        << QStringList{"export", "data", "--csv", "a", "b"} << "unexpected 'b'";
    QTest::newRow("export twice") << QStringList{"export", "data", "--csv", "a", "--csv", "b"}
                                  << "'--csv' is given twice";
    QTest::newRow("alias alone") << QStringList{"alias"} << "no alias command given";
    QTest::newRow("alias set nothing") << QStringList{"alias", "set"} << "no NAME given";
    QTest::newRow("alias set short") << QStringList{"alias", "set", "lekbaz"} << "no DIR given";
    QTest::newRow("alias set more")
        << QStringList{"alias", "set", "lekbaz", "data", "more"} << "unexpected 'more'";
    QTest::newRow("alias set option")
        << QStringList{"alias", "set", "lekbaz", "data", "--force"} << "unknown option '--force'";
    QTest::newRow("alias set empty name")
        << QStringList{"alias", "set", "", "data"} << "an empty argument";
    const QString names = QStringLiteral("' is not a valid alias name: use Latin or Cyrillic "
                                         "letters, digits, '_', '-' and '.', not '-' or '.' first");
    QTest::newRow("alias set with a blank")
        << QStringList{"alias", "set", "my alias", "data"} << "'my alias" + names;
    QTest::newRow("alias set with a slash")
        << QStringList{"alias", "set", "a/b", "data"} << "'a/b" + names;
    QTest::newRow("alias set in Greek")
        << QStringList{"alias", "set", "αλφα", "data"} << "'αλφα" + names;
    QTest::newRow("alias show two") << QStringList{"alias", "show", "a", "b"} << "unexpected 'b'";
    QTest::newRow("alias unknown")
        << QStringList{"alias", "drop", "lekbaz"} << "unknown alias command 'drop'";
    QTest::newRow("copy one place") << QStringList{"copy", "data"} << "no TO given";
    QTest::newRow("copy three places")
        << QStringList{"copy", "old", "data", "more"} << "unexpected 'more'";
    QTest::newRow("copy unknown option")
        << QStringList{"copy", "old", "data", "--demo"} << "unknown option '--demo'";
}

// What is wrong, then the usage, on one line of stderr; exit code 2 and nothing written.
void tst_Admin::badCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const QStringList before = tree(temp_->path());
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.startsWith("apteka-admin: " + problem + "; usage: apteka-admin "),
             qPrintable(result.err));
    QVERIFY2(result.err.endsWith('\n') && result.err.count('\n') == 1, qPrintable(result.err));
    QCOMPARE(result.out, QString());
    QCOMPARE(tree(temp_->path()), before);
}

void tst_Admin::lostOutputFails_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("help") << QStringList{"--help"};
    QTest::newRow("help of a command") << QStringList{"init", "--help"};
    QTest::newRow("version") << QStringList{"--version"};
    QTest::newRow("alias show") << QStringList{"alias", "show"};
    QTest::newRow("alias set") << QStringList{"alias", "set", "other", "data"};
    QTest::newRow("init") << QStringList{"init", "more", "--demo"};
    QTest::newRow("export") << QStringList{"export", "data", "--csv", "list.csv"};
    QTest::newRow("journal") << QStringList{"journal", "data"};
    QTest::newRow("journal to a file") << QStringList{"journal", "data", "--csv", "journal.csv"};
    QTest::newRow("check") << QStringList{"check", "data"};
}

// A report that did not arrive (standard output on a full disk) fails the command.
void tst_Admin::lostOutputFails() {
    QFETCH(QStringList, arguments);
    QCOMPARE(run({"init", dataDir(), "--demo"}).exitCode, 0);
    QCOMPARE(run({"alias", "set", "lekbaz", dataDir()}).exitCode, 0);
    QProcess process;
    process.setProcessEnvironment(apteka::test::withConfigHome(temp_->filePath("config")));
    process.setWorkingDirectory(temp_->path());
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(apteka::test::adminProgram(), arguments);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("apteka-admin: cannot write to standard output: No space left on "
                            "device\n"));
    QCOMPARE(process.exitCode(), 1);
}

QTEST_GUILESS_MAIN(tst_Admin)
#include "tst_admin.moc"
