#include "data/engine/Storage.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"
#include "tests/support/RawConnection.h"
#include "tests/support/TableFixture.h"

#include <QTest>

using namespace apteka;
using apteka::engine::Journal;
using apteka::engine::JournalEntry;
using apteka::test::TableFixture;

namespace {

using Operation = JournalEntry::Operation;

QString nameOf(qint64 medicine) {
    static const QStringList names{QString(), QStringLiteral("Аспирин"), QStringLiteral("Но-шпа"),
                                   QStringLiteral("Цитрамон")};
    return names.value(static_cast<qsizetype>(medicine));
}

// A store room built step by step, as clerks and other programs would leave it. Entries get
// the numbers 1, 2, ... in the order of the steps that make them.
class Steps {
public:
    explicit Steps(TableFixture& fixture)
        : fixture_(fixture), stock_(fixture.open(schema::stockFileName())) {}

    // "stock M B": a stock record for medicine M with balance B ("empty": none), after the
    // others. "book M Q": a receipt or an issue of Q as the program books it. "reverse M": the
    // program's reversal of M's last entry. "outside M B": another program sets the balance of
    // M's first stock record to B ("empty", or "misfit": text that is no number). "entry M B
    // Q A" and "reversal M N Q": an entry the program would not write (before B, quantity Q,
    // after A; a reversal of entry N), with the balance set to its after.
    void run(const QString& step) {
        const QStringList word = step.split(u' ');
        const qint64 medicine = word[1].toLongLong();
        if (word[0] == QLatin1String("stock")) {
            const qint64 rowid =
                fixture_.addStock({balanceValue(word[2]), QString("А-1"), medicine});
            rowOf_.insert(medicine, rowOf_.value(medicine, rowid));
        } else if (word[0] == QLatin1String("book")) {
            const qint64 quantity = word[2].toLongLong();
            book(entry(medicine, quantity > 0 ? Operation::Receipt : Operation::Issue, quantity));
        } else if (word[0] == QLatin1String("reverse")) {
            const JournalEntry last = stock_->journalEntries({medicine, {}, {}}).back();
            JournalEntry reversal = entry(medicine, Operation::Reversal, -last.quantity);
            reversal.reverses = last.number;
            book(reversal);
        } else if (word[0] == QLatin1String("outside")) {
            setBalance(medicine, word[2]);
        } else if (word[0] == QLatin1String("entry")) {
            JournalEntry made = entry(medicine, Operation::Receipt, word[3].toLongLong());
            made.before = word[2].toLongLong();
            made.after = word[4].toLongLong();
            add(made);
        } else {
            QCOMPARE(word[0], QStringLiteral("reversal"));
            JournalEntry made = entry(medicine, Operation::Reversal, word[3].toLongLong());
            made.reverses = word[2].toLongLong();
            add(made);
        }
    }

private:
    static QVariant balanceValue(const QString& text) {
        return text == QLatin1String("empty") ? QVariant() : QVariant(text.toLongLong());
    }

    std::optional<qint64> balance(qint64 medicine) const {
        if (!rowOf_.contains(medicine)) {
            return std::nullopt;
        }
        return stock_->readRow(rowOf_.value(medicine))->at(0).toLongLong();
    }

    // The next entry of a medicine on its present balance.
    JournalEntry entry(qint64 medicine, Operation operation, qint64 quantity) {
        JournalEntry made;
        made.number = next_;
        made.bookingId = QUuid::createUuid();
        made.time = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC).addSecs(60 * next_);
        made.workstation = QStringLiteral("kassa-1");
        made.user = QStringLiteral("ivanova");
        made.medicineId = medicine;
        made.medicineName = nameOf(medicine);
        made.operation = operation;
        made.quantity = quantity;
        made.before = balance(medicine).value_or(0);
        made.after = made.before + quantity;
        ++next_;
        return made;
    }

    void book(const JournalEntry& entry) {
        const qint64 rowid = rowOf_.value(entry.medicineId);
        const std::vector<QVariant> stored = *stock_->readRow(rowid);
        std::vector<QVariant> values = stored;
        values[0] = entry.after;
        stock_->attachJournalEntry(entry);
        stock_->updateRow(rowid, stored, values);
    }

    void add(const JournalEntry& entry) {
        stock_->addJournalEntries({entry});
        if (rowOf_.contains(entry.medicineId)) {
            setBalance(entry.medicineId, QString::number(entry.after));
        }
    }

    void setBalance(qint64 medicine, const QString& text) {
        const qint64 rowid = rowOf_.value(medicine);
        if (text == QLatin1String("misfit")) {
            test::RawConnection raw(fixture_.path(schema::stockFileName()));
            QCOMPARE(raw.exec(QStringLiteral("UPDATE sklad SET Ostatok = '40 шт' WHERE rowid = %1")
                                  .arg(rowid)),
                     SQLITE_OK);
            return;
        }
        const std::vector<QVariant> stored = *stock_->readRow(rowid);
        std::vector<QVariant> values = stored;
        values[0] = balanceValue(text);
        stock_->updateRow(rowid, stored, values);
    }

    TableFixture& fixture_;
    std::unique_ptr<engine::StoredTable> stock_;
    QMap<qint64, qint64> rowOf_; // each medicine's first stock record
    qint64 next_ = 1;
};

} // namespace

class tst_JournalCheck : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void check_data();
    void check();
    void failsOnAStoreRoomWithoutStock();
    void badCommandLine_data();
    void badCommandLine();

private:
    test::ProgramResult run(const QStringList& arguments) const {
        return test::runAdmin(arguments, fixture_->path("config"));
    }

    std::unique_ptr<TableFixture> fixture_;
};

void tst_JournalCheck::init() {
    fixture_ = std::make_unique<TableFixture>();
}

void tst_JournalCheck::cleanup() {
    fixture_.reset();
}

void tst_JournalCheck::check_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("exitCode");
    // After the place and ": "; the one line when they agree, else one per medicine.
    QTest::addColumn<QStringList>("lines");
    const auto agree = [](int medicines) {
        return QStringList{QStringLiteral("the journal and the balances of %1 %2 agree")
                               .arg(medicines)
                               .arg(medicines == 1 ? "medicine" : "medicines")};
    };
    const QString aspirin = QStringLiteral("medicine 1 (Аспирин): ");
    const QString noShpa = QStringLiteral("medicine 2 (Но-шпа): ");

    QTest::newRow("an empty store room") << QStringList{} << 0 << agree(0);
    QTest::newRow("no journal yet")
        << QStringList{"stock 1 10", "stock 2 0", "stock 3 empty"} << 0 << agree(3);
    QTest::newRow("one medicine") << QStringList{"stock 1 10"} << 0 << agree(1);
    QTest::newRow("after bookings")
        << QStringList{"stock 1 10", "stock 2 0",  "stock 3 4", "book 1 +5", "book 2 +7",
                       "book 1 -3",  "book 1 -12", "reverse 1", "book 2 -7"}
        << 0 << agree(3);
    QTest::newRow("changed before the first entry")
        << QStringList{"stock 1 10", "outside 1 60", "book 1 +5"} << 0 << agree(1);
    QTest::newRow("a later stock record of the same medicine")
        << QStringList{"stock 1 10", "book 1 +5", "stock 1 99"} << 0 << agree(1);
    QTest::newRow("changed between two entries")
        << QStringList{"stock 1 10", "book 1 +5", "outside 1 65", "book 1 -3"} << 1
        << QStringList{aspirin + "changed outside the program by +50 between entries 1 and 2"};
    QTest::newRow("changed between entries with another medicine's between")
        << QStringList{"stock 1 10", "stock 2 0",    "book 1 +5",
                       "book 2 +4",  "outside 1 12", "book 1 +1"}
        << 1 << QStringList{aspirin + "changed outside the program by -3 between entries 1 and 3"};
    QTest::newRow("changed after the last entry")
        << QStringList{"stock 1 10", "book 1 +5", "book 1 -3", "outside 1 10"} << 1
        << QStringList{aspirin + "changed outside the program by -2 after entry 2"};
    QTest::newRow("changed between and after, and another medicine")
        << QStringList{"stock 1 10", "stock 2 0", "book 1 +5",    "outside 1 65",
                       "book 2 +4",  "book 1 -3", "outside 1 61", "outside 2 5"}
        << 1
        << QStringList{aspirin + "changed outside the program by +50 between entries 1 and 3; "
                                 "changed outside the program by -1 after entry 3",
                       noShpa + "changed outside the program by +1 after entry 2"};
    QTest::newRow("an entry that does not add up")
        << QStringList{"stock 1 10", "book 1 +5", "entry 1 15 +5 21"} << 1
        << QStringList{aspirin + "entry 2 does not add up: 15 + 5 = 20, not 21"};
    QTest::newRow("an issue that does not add up")
        << QStringList{"stock 1 10", "entry 1 10 -3 8"} << 1
        << QStringList{aspirin + "entry 1 does not add up: 10 - 3 = 7, not 8"};
    QTest::newRow("a reversal with the same sign")
        << QStringList{"stock 1 10", "book 1 +5", "reversal 1 1 +5"} << 1
        << QStringList{aspirin + "entry 2 books +5, which does not take back the +5 of entry 1"};
    QTest::newRow("a reversal of part of an entry")
        << QStringList{"stock 1 10", "book 1 +5", "reversal 1 1 -3"} << 1
        << QStringList{aspirin + "entry 2 books -3, which does not take back the +5 of entry 1"};
    QTest::newRow("a reversal of a later entry")
        << QStringList{"stock 1 10", "reversal 1 2 -5", "book 1 +5"} << 1
        << QStringList{aspirin +
                       "entry 1 reverses entry 2, which is no earlier entry of this medicine"};
    QTest::newRow("a reversal of another medicine's entry")
        << QStringList{"stock 1 10", "stock 2 0", "book 2 +5", "reversal 1 1 -5"} << 1
        << QStringList{aspirin +
                       "entry 2 reverses entry 1, which is no earlier entry of this medicine"};
    QTest::newRow("a reversal of an entry that is not there")
        << QStringList{"stock 1 10", "reversal 1 7 -5"} << 1
        << QStringList{aspirin +
                       "entry 1 reverses entry 7, which is no earlier entry of this medicine"};
    QTest::newRow("entries without a stock record")
        << QStringList{"stock 1 10", "entry 3 0 +4 4", "entry 3 4 +1 5"} << 1
        << QStringList{"medicine 3 (Цитрамон): journal entries up to entry 2, but no stock "
                       "record"};
    QTest::newRow("a stock record emptied after its entries")
        << QStringList{"stock 1 10", "book 1 +5", "outside 1 empty"} << 1
        << QStringList{aspirin + "its stock record holds no balance, where entry 1 left 15"};
    QTest::newRow("a balance that is no number")
        << QStringList{"stock 1 10", "book 1 +5", "outside 1 misfit"} << 1
        << QStringList{aspirin + "its stock record holds no balance, where entry 1 left 15"};
}

// What check prints and its exit code, for stock records and entries made step by step.
void tst_JournalCheck::check() {
    QFETCH(QStringList, steps);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    if (TableFixture::onServer() && steps.contains(QStringLiteral("outside 1 misfit"))) {
        QSKIP("a server's integer column holds nothing but integers");
    }
    Steps store(*fixture_);
    for (const QString& step : steps) {
        store.run(step);
    }
    const QString place = fixture_->aliasTarget();
    const test::ProgramResult result = run({"check", place});
    QCOMPARE(result.err, QString());
    QStringList expected;
    for (const QString& line : lines) {
        expected << place + ": " + line;
    }
    QCOMPARE(result.out.split(u'\n', Qt::SkipEmptyParts), expected);
    QVERIFY(result.out.endsWith(u'\n'));
    QCOMPARE(result.exitCode, exitCode);
}

void tst_JournalCheck::failsOnAStoreRoomWithoutStock() {
    fixture_->remove(schema::stockFileName());
    const test::ProgramResult result = run({"check", fixture_->aliasTarget()});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith("apteka-admin: ") && result.err.count(u'\n') == 1 &&
                 result.err.contains("sklad"),
             qPrintable(result.err));
}

void tst_JournalCheck::badCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no store") << QStringList{"check"} << "no STORE given";
    QTest::newRow("two stores") << QStringList{"check", "a", "b"} << "unexpected 'b'";
    QTest::newRow("an option") << QStringList{"check", "a", "--force"}
                               << "unknown option '--force'";
}

void tst_JournalCheck::badCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    const test::ProgramResult result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, "apteka-admin: " + problem + "; usage: apteka-admin check STORE\n");
    QCOMPARE(result.out, QString());
}

QTEST_GUILESS_MAIN(tst_JournalCheck)
#include "tst_journalcheck.moc"
