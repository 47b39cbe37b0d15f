// The store room's writes under failing I/O and power losses. Each call SQLite makes in a
// receipt, a first receipt (a new stock record) and a deletion is failed in turn, in every
// way a disk fails; the operation then raises the program's error naming the file, the files
// stay sound with the old or the new content and the program goes on. And the power is cut
// at every sync of two such operations in a row: what returned stays, nothing is torn.
#include "data/Unit2.h"
#include "data/errors/Errors.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/FaultyVfs.h"
#include "tests/support/PowerCut.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QtTest>

#include <array>
#include <climits>
#include <map>
#include <memory>

using apteka::test::errorOf;
using apteka::test::FaultyVfs;
using apteka::test::PowerCut;
using apteka::test::RawConnection;
using apteka::test::runUntilPowerCut;
using apteka::test::TableFixture;
using Call = FaultyVfs::Call;

namespace {

// The position of a name here is the index of that file's rows in Contents, so contentsOf(),
// describe() and the comparisons between two Contents agree without carrying the names along.
const QStringList kFiles{"kategorii.db", "lek_list.DB", "sklad.db"};

// Every row of every file of the store room, in file and rowid order.
using Contents = std::vector<std::vector<TableFixture::Row>>;

// The rows are taken in the order the fixture returns them and not sorted, so two Contents are
// equal only if every value and the order of the rows agree.
Contents contentsOf(const TableFixture& fixture) {
    Contents contents;
    for (const QString& file : kFiles)
        contents.push_back(fixture.rows(file));
    return contents;
}

// For failure messages only: values are joined by '|', rows by '; ' and files by ' / '. A file
// without rows leaves an empty part, so the parts still line up with kFiles.
QString describe(const Contents& contents) {
    QStringList files;
    for (const auto& rows : contents) {
        QStringList lines;
        for (const auto& row : rows) {
            QStringList values;
            for (const QVariant& value : row)
                values << value.toString();
            lines << values.join(QLatin1Char('|'));
        }
        files << lines.join(QStringLiteral("; "));
    }
    return files.join(QStringLiteral(" / "));
}

// The files that fail SQLite's own check.
QStringList unsoundFiles(const TableFixture& fixture) {
    // SQLite answers a sound database with the single text "ok" and anything else with a list of
    // problems, so a plain comparison is enough. An empty list means that all the files passed.
    QStringList unsound;
    for (const QString& file : kFiles)
        if (RawConnection(fixture.path(file)).text("PRAGMA integrity_check") != "ok")
            unsound << file;
    return unsound;
}

void openAll(TDataModule2& dm) {
    dm.tabLekar.Open();
    dm.tabKategor.Open();
    dm.tabSklad.Open();
}

// The loop ends on the name or on the last record, and these two can coincide. The name is
// therefore compared once more afterwards: a match on the last record is accepted, and only a
// missing medicine raises the error.
void moveTo(TDataModule2& dm, const QString& name) {
    dm.tabLekar.First();
    while (dm.tabLekarNazvan1->AsString() != name && !dm.tabLekar.IsLast())
        dm.tabLekar.Next();
    if (dm.tabLekarNazvan1->AsString() != name)
        throw apteka::Error(QStringLiteral("no medicine '%1'").arg(name));
}

// BookStock takes no medicine: it books on the one tabLekar stands on, so the move has to come
// first. Its messages are dropped here, because the tests judge by errors and by the files.
void receipt(TDataModule2& dm, const QString& medicine, qint64 quantity) {
    moveTo(dm, medicine);
    dm.BookStock(TDataModule2::Booking::Receipt, quantity, [](const QString&) {});
}

// The operations walked, by name.
void run(const QString& operation, TDataModule2& dm) {
    // With the fixture's records the first receipt takes 10 to 15, the second to 20. Parацetamol
    // has no stock record, so its first run creates one and its second books on that. Every other
    // name means a deletion of the first medicine in the table's order, so a second run removes
    // the one that followed it.
    if (operation == "receipt") {
        receipt(dm, "Цитрамон", 5);
    } else if (operation == "first receipt") {
        receipt(dm, "Парацетамол", 7);
    } else {
        dm.tabLekar.First();
        dm.tabLekar.Delete();
    }
}

// A clear message: what could not be done to which file, in SQLite's words.
bool namesTheFile(const QString& message, const TableFixture& fixture) {
    // The path is looked for inside the message and not compared with the whole of it, since a
    // component name may stand before it and SQLite's reason after it.
    for (const QString& file : kFiles) {
        const QString path = fixture.path(file);
        for (const QString& form : {QStringLiteral("Cannot write table file '%1': "),
                                    QStringLiteral("Cannot read table file '%1': "),
                                    QStringLiteral("Cannot open table file '%1': "),
                                    QStringLiteral("Table file '%1' is locked by another process")})
            if (message.contains(form.arg(path)))
                return true;
    }
    return false;
}

// Counted after a point has passed its check, for the summary that cleanupTestCase() prints.
int faultPointsWalked = 0;
int powerCutsWalked = 0;

} // namespace

// Both tests work alike: reference() runs the operation on an undisturbed disk and records what it
// gives and how many calls it makes. The test then restores the files before each point and hands
// it to faultProblem() or powerCutProblem(), which return an empty string if all is well and
// otherwise the text of the failure.
class tst_IoFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void faultEndsInTheErrorAndChangesAllOrNothing_data();
    void faultEndsInTheErrorAndChangesAllOrNothing();
    void powerLossKeepsWhatReturned_data();
    void powerLossKeepsWhatReturned();

private:
    void restore();
    // The contents before, after one and after two runs of the operation, and the calls
    // of each kind the first run makes.
    struct Reference {
        // Indexed by the number of completed runs, so the state expected after one more run is
        // simply the next element.
        Contents states[3];
        std::array<int, FaultyVfs::kCallKinds> calls{};
        int syncsOfBoth = 0;
    };
    Reference reference(const QString& operation);
    QString faultProblem(const QString& operation, const FaultyVfs::Failure& failure, int nth,
                         const Reference& expected);
    QString powerCutProblem(const QString& operation, int cut, int kept, const Reference& expected);

    std::unique_ptr<TableFixture> fixture_;
    // The bytes of each file as the fixture left them, keyed by file name; restore() writes them
    // back.
    std::map<QString, QByteArray> pristine_;
};

void tst_IoFaults::initTestCase() {
    if (TableFixture::onServer())
        QSKIP("SQLite's own disk under a test VFS: table files only");
    fixture_ = std::make_unique<TableFixture>();
    fixture_->addCategory({1, "Анальгетики"});
    fixture_->addMedicine({"Цитрамон", "таблетки", "", 25.0, 1, 1});
    fixture_->addMedicine({"Парацетамол", "таблетки", "", 30.0, 2, 1});
    fixture_->addMedicine({"Валидол", "таблетки", "", 12.5, 3, 1});
    // Medicines 1 and 3 get a stock record and medicine 2 gets none. That gap is what makes "first
    // receipt" add a record where "receipt" changes one.
    fixture_->addStock({10, "А-1", 1});
    fixture_->addStock({500, "Г-4", 3});
    // Saved as raw bytes before any data module opens the tables, so that a restore is a plain
    // copy and needs no SQLite, whose calls are what is being counted and failed.
    for (const QString& file : kFiles) {
        QFile in(fixture_->path(file));
        QVERIFY(in.open(QIODevice::ReadOnly));
        pristine_[file] = in.readAll();
    }
}

void tst_IoFaults::cleanupTestCase() {
    qInfo("%d fault points and %d power cuts walked", faultPointsWalked, powerCutsWalked);
    fixture_.reset();
}

// Back to the store room as it was made, without journals.
void tst_IoFaults::restore() {
    for (const QString& file : kFiles) {
        // The journal goes first. SQLite would take one left by an interrupted write as a sign of
        // an unfinished transaction and play its old pages back into the restored file.
        QFile::remove(fixture_->path(file) + "-journal");
        QFile out(fixture_->path(file));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(pristine_[file]) != pristine_[file].size())
            qFatal("cannot restore %s", qPrintable(file));
    }
}

tst_IoFaults::Reference tst_IoFaults::reference(const QString& operation) {
    restore();
    Reference result;
    result.states[0] = contentsOf(*fixture_);
    // Declared before the data module, so it is destroyed after it and is still there when the
    // module closes its files. The calls made in between are counted by it.
    FaultyVfs vfs;
    TDataModule2 dm;
    openAll(dm);
    // Opening the tables makes calls of its own, so the counts so far are subtracted. With 4
    // writes after opening and 9 after the run, the operation made 5, and these are the points to
    // walk.
    std::array<int, FaultyVfs::kCallKinds> before{};
    for (int i = 0; i < FaultyVfs::kCallKinds; ++i)
        before[i] = vfs.calls(Call(i));
    run(operation, dm);
    for (int i = 0; i < FaultyVfs::kCallKinds; ++i)
        result.calls[i] = vfs.calls(Call(i)) - before[i];
    result.states[1] = contentsOf(*fixture_);
    // Taken after the contents are read, so that no sync made by that reading can slip into the
    // count of the second run.
    const int syncsBefore = vfs.calls(Call::Sync);
    run(operation, dm);
    result.syncsOfBoth = result.calls[int(Call::Sync)] + vfs.calls(Call::Sync) - syncsBefore;
    result.states[2] = contentsOf(*fixture_);
    return result;
}

void tst_IoFaults::faultEndsInTheErrorAndChangesAllOrNothing_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("failure");
    for (const char* operation : {"receipt", "first receipt", "delete"})
        for (int failure = 0; failure < int(FaultyVfs::kFailures.size()); ++failure)
            QTest::addRow("%s, %s", operation, FaultyVfs::kFailures[failure].name)
                << operation << failure;
}

void tst_IoFaults::faultEndsInTheErrorAndChangesAllOrNothing() {
    QFETCH(QString, operation);
    QFETCH(int, failure);
    const Reference expected = reference(operation);
    // If the operation changed nothing, the old and the new content would be the same and the
    // all-or-nothing check could not tell them apart.
    QVERIFY(expected.states[1] != expected.states[0]);
    const FaultyVfs::Failure& fault = FaultyVfs::kFailures[failure];
    // Calls are numbered from 1. A kind of call that the operation does not make gives no rounds.
    for (int nth = 1; nth <= expected.calls[int(fault.call)]; ++nth) {
        restore();
        const QString problem = faultProblem(operation, fault, nth, expected);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("call %1 of %2: %3")
                                                   .arg(nth)
                                                   .arg(expected.calls[int(fault.call)])
                                                   .arg(problem)));
        ++faultPointsWalked;
    }
}

QString tst_IoFaults::faultProblem(const QString& operation, const FaultyVfs::Failure& failure,
                                   int nth, const Reference& expected) {
    FaultyVfs vfs;
    TDataModule2 dm;
    openAll(dm);
    // Armed only after the tables are open, because reference() also counts from there. Armed
    // earlier, the nth call would be a different one.
    vfs.failAt(failure, nth);
    const QString error = errorOf([&] { run(operation, dm); });
    // Cleared before anything is examined, so that the checks and the second run below meet a
    // working disk.
    vfs.clearFault();
    // A fault that was never reached proves nothing: the run made fewer calls than the reference
    // run, and the point counts as a failure.
    if (!vfs.faultHit())
        return QStringLiteral("the call was never made");
    // No error at all is accepted here, as a failed call need not stop the operation; the state
    // check below then demands the new content.
    if (!error.isEmpty() && !namesTheFile(error, *fixture_))
        return QStringLiteral("unclear message: ") + error;
    if (const QStringList unsound = unsoundFiles(*fixture_); !unsound.isEmpty())
        return QStringLiteral("damaged: ") + unsound.join(", ");
    // A failed write leaves the old content; a read may fail before the write or after it.
    const Contents now = contentsOf(*fixture_);
    // A refused write or a lock must mean that nothing was stored. Only other errors may come with
    // the new content, for example a failed read after the write.
    const bool writeFailed =
        error.contains(QLatin1String("Cannot write")) || error.contains(QLatin1String("is locked"));
    // An error "Cannot write ..." over the new content leaves -1, and so does the old content
    // without an error. Content that is neither old nor new, such as one file changed and another
    // not, also stays -1.
    int state = -1;
    if (now == expected.states[0] && !error.isEmpty())
        state = 0;
    else if (now == expected.states[1] && !writeFailed)
        state = 1;
    if (state < 0)
        return QStringLiteral("after '%1': %2").arg(error, describe(now));
    // The program goes on: the same operation works once the disk does.
    if (!dm.tabLekar.Active())
        openAll(dm);
    const QString again = errorOf([&] { run(operation, dm); });
    if (!again.isEmpty())
        return QStringLiteral("after '%1', the next run fails: %2").arg(error, again);
    // Counted from where the fault left the files: from the old content the next run must give
    // states[1], from the new content states[2].
    if (contentsOf(*fixture_) != expected.states[state + 1])
        return QStringLiteral("after '%1', the next run gives %2")
            .arg(error, describe(contentsOf(*fixture_)));
    return {};
}

void tst_IoFaults::powerLossKeepsWhatReturned_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("kept");
    for (const char* operation : {"receipt", "first receipt", "delete"}) {
        QTest::addRow("%s, unsynced changes lost", operation) << operation << 0;
        QTest::addRow("%s, the first unsynced change of each file kept", operation)
            << operation << 1;
        QTest::addRow("%s, every unsynced change kept", operation) << operation << INT_MAX;
    }
}

void tst_IoFaults::powerLossKeepsWhatReturned() {
    QFETCH(QString, operation);
    QFETCH(int, kept);
    const Reference expected = reference(operation);
    // The last cut comes after both have returned.
    for (int cut = 1; cut <= expected.syncsOfBoth + 1; ++cut) {
        restore();
        const QString problem = powerCutProblem(operation, cut, kept, expected);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("power cut at sync %1 of %2: %3")
                                                   .arg(cut)
                                                   .arg(expected.syncsOfBoth)
                                                   .arg(problem)));
        ++powerCutsWalked;
    }
}

// Runs the operation twice in a child whose power goes at the cut; then looks at what the
// disk kept.
QString tst_IoFaults::powerCutProblem(const QString& operation, int cut, int kept,
                                      const Reference& expected) {
    // Declared outside the setup function so that both runs use the module it makes. The opening
    // is passed apart from the runs, as reference() leaves its syncs out too.
    std::unique_ptr<TDataModule2> dm;
    const auto once = [&] { run(operation, *dm); };
    const PowerCut child = runUntilPowerCut(cut, kept,
                                            [&] {
                                                dm = std::make_unique<TDataModule2>();
                                                openAll(*dm);
                                            },
                                            {once, once});
    if (!child.cut)
        return QStringLiteral("the child ended before the power went");
    if (const QStringList unsound = unsoundFiles(*fixture_); !unsound.isEmpty())
        return QStringLiteral("damaged: ") + unsound.join(", ");
    const Contents now = contentsOf(*fixture_);
    const int returned = child.returned;
    bool allowed = false;
    // What returned may not be lost, but a run that was interrupted may have reached the disk.
    // With one run returned, states[1] and states[2] are allowed and states[0] is not.
    for (int state = returned; state <= 2; ++state)
        allowed = allowed || now == expected.states[state];
    if (!allowed)
        return QStringLiteral("%1 returned, the files hold %2").arg(returned).arg(describe(now));
    // The next start opens the store room as usual.
    const QString opening = errorOf([] {
        TDataModule2 next;
        openAll(next);
    });
    if (!opening.isEmpty())
        return QStringLiteral("the next start fails: ") + opening;
    return {};
}

QTEST_GUILESS_MAIN(tst_IoFaults)
#include "tst_iofaults.moc"
