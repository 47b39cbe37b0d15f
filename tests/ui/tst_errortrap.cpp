#include "data/errors/Errors.h"
#include "tests/support/RecordingDialogs.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"

#include <QPushButton>
#include <QtTest>
#include <stdexcept>

using namespace apteka;
using apteka::test::RecordingDialogs;

using Thrower = void (*)();
// Lets a plain function pointer travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(Thrower)

namespace {

// A receiver whose slot counts the call before it throws, so a test can tell that the slot ran
// even though it failed. Connecting by member pointer needs no Q_OBJECT here.
class Clerk : public QObject {
public:
    void fail() {
        ++calls;
        throw ConversionError(QStringLiteral("'x' is not a valid floating point value"));
    }
    int calls = 0;
};

} // namespace

class tst_ErrorTrap : public QObject {
    Q_OBJECT

private slots:
    void fullStop_data();
    void fullStop();
    void title_data();
    void title();
    void guardedReportsWithFullStop_data();
    void guardedReportsWithFullStop();
    void connectedSlotsAreGuarded();
};

void tst_ErrorTrap::fullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("exclamation") << "На складе нет такого количества !"
                                 << "На складе нет такого количества !";
    QTest::newRow("parenthesis") << "value (0)"
                                 << "value (0)";
    QTest::newRow("blank") << "text "
                           << "text ";
    QTest::newRow("line break") << "text\n"
                                << "text\n";
    QTest::newRow("comma, code 44") << "a,"
                                    << "a,";
    QTest::newRow("minus, code 45") << "a-"
                                    << "a-";
    QTest::newRow("slash, code 47") << "a/"
                                    << "a/.";
    QTest::newRow("question mark, code 63") << "why?"
                                            << "why?.";
    QTest::newRow("latin letter") << "Table is busy"
                                  << "Table is busy.";
    QTest::newRow("cyrillic letter") << "Нет файла"
                                     << "Нет файла.";
}

void tst_ErrorTrap::fullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ui::withFullStop(message), shown);
}

void tst_ErrorTrap::title_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    // The first character keeps its case; only the rest is lowered.
    QTest::newRow("plain") << "apteka"
                           << "apteka";
    QTest::newRow("mixed case") << "aPTEKA"
                                << "apteka";
    QTest::newRow("upper case with extension") << "APTEKA.EXE"
                                               << "Apteka";
    QTest::newRow("up to the first dot") << "My.Prog.bin"
                                         << "My";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_ErrorTrap::title() {
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(ui::titleForExecutable(fileName), title);
}

void tst_ErrorTrap::guardedReportsWithFullStop_data() {
    QTest::addColumn<Thrower>("action");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("no error") << Thrower([] {}) << true << QStringList();
    QTest::newRow("database error") << Thrower([] {
        throw DatabaseError::forComponent(
            QStringLiteral("tabLekar"),
            QStringLiteral("Cannot perform this operation on a closed dataset"));
    }) << false << QStringList{"tabLekar: Cannot perform this operation on a closed dataset."};
    QTest::newRow("message already ending in a stop")
        << Thrower([] { throw FileError(QStringLiteral("Cannot open file \"/tmp/x\".")); }) << false
        << QStringList{"Cannot open file \"/tmp/x\"."};
    QTest::newRow("foreign exception")
        << Thrower([] { throw std::runtime_error("vector too long"); }) << false
        << QStringList{"vector too long."};
    QTest::newRow("not an exception")
        << Thrower([] { throw 42; }) << false << QStringList{"Unknown error."};
    QTest::newRow("abort") << Thrower([] { throw Abort(); }) << false << QStringList();
}

void tst_ErrorTrap::guardedReportsWithFullStop() {
    QFETCH(Thrower, action);
    QFETCH(bool, completed);
    QFETCH(QStringList, errors);
    RecordingDialogs dialogs;
    QCOMPARE(ui::guarded(action), completed);
    QCOMPARE(dialogs.errors(), errors);
    QCOMPARE(dialogs.boxes.size(), errors.size());
}

void tst_ErrorTrap::connectedSlotsAreGuarded() {
    RecordingDialogs dialogs;
    Clerk clerk;
    // A member slot that takes none of the signal's arguments.
    QPushButton button;
    ui::connectGuarded(&button, &QPushButton::clicked, &clerk, &Clerk::fail);
    button.click();
    QCOMPARE(clerk.calls, 1);
    QCOMPARE(dialogs.errors(), QStringList{"'x' is not a valid floating point value."});

    // A callable that takes them.
    QObject source;
    QString seen;
    ui::connectGuarded(&source, &QObject::objectNameChanged, &clerk, [&](const QString& name) {
        seen = name;
        throw Abort();
    });
    source.setObjectName(QStringLiteral("first"));
    QCOMPARE(seen, QStringLiteral("first"));
    QCOMPARE(dialogs.boxes.size(), 1);

    // The receiver is the connection's context: the connection goes with it.
    {
        Clerk shortLived;
        ui::connectGuarded(&source, &QObject::objectNameChanged, &shortLived, &Clerk::fail);
    }
    source.setObjectName(QStringLiteral("second"));
    QCOMPARE(seen, QStringLiteral("second"));
    QCOMPARE(dialogs.boxes.size(), 1);
}

QTEST_MAIN(tst_ErrorTrap)

#include "tst_errortrap.moc"
