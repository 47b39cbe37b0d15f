#include "data/engine/Errors.h"
#include "tests/support/RecordingDialogs.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"

#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QWidget>
#include <QtTest>
#include <stdexcept>
#include <unistd.h>

using namespace apteka;
using apteka::test::RecordingDialogs;

using Thrower = void (*)();
Q_DECLARE_METATYPE(Thrower)

namespace {

// A handler that lets its error out, as only a fault of the program would, on an event Qt
// hands on unchanged. Qt is built without unwinding clean-ups: an error thrown through its
// input dispatch leaks the copy of the event made there, which is why the program's input
// handlers catch their own errors.
template <class Base> class Throwing : public Base {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw DatabaseError::forComponent(QStringLiteral("tabSklad"),
                                              QStringLiteral("Record locked by another user"));
        return Base::event(event);
    }
};

class Clerk : public QObject {
public:
    void fail() {
        ++calls;
        throw ConversionError(QStringLiteral("'x' is not a valid floating point value"));
    }
    int calls = 0;
};

// Catches what the thrower raises, as the start-up code does.
QString lastChanceTextOf(Thrower thrower) {
    try {
        thrower();
    } catch (const std::exception& error) {
        return ui::lastChanceText(error);
    }
    return {};
}

} // namespace

class TestErrorTrap : public QObject {
    Q_OBJECT

private slots:
    void fullStop_data();
    void fullStop();
    void title_data();
    void title();
    void guardedReportsWithFullStop_data();
    void guardedReportsWithFullStop();
    void connectedSlotsAreGuarded();
    void notifyCatchesWhatEscapesAHandler();
    void lastChanceText_data();
    void lastChanceText();
    void startupFailureGoesToTheBoxAndStderr();
};

void TestErrorTrap::fullStop_data() {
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

void TestErrorTrap::fullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ui::withFullStop(message), shown);
}

void TestErrorTrap::title_data() {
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

void TestErrorTrap::title() {
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(ui::titleForExecutable(fileName), title);
}

void TestErrorTrap::guardedReportsWithFullStop_data() {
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

void TestErrorTrap::guardedReportsWithFullStop() {
    QFETCH(Thrower, action);
    QFETCH(bool, completed);
    QFETCH(QStringList, errors);
    RecordingDialogs dialogs;
    QCOMPARE(ui::guarded(action), completed);
    QCOMPARE(dialogs.errors(), errors);
    QCOMPARE(dialogs.boxes.size(), errors.size());
}

void TestErrorTrap::connectedSlotsAreGuarded() {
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

void TestErrorTrap::notifyCatchesWhatEscapesAHandler() {
    RecordingDialogs dialogs;
    Throwing<QObject> object;
    Throwing<QWidget> widget;
    for (QObject* receiver : {static_cast<QObject*>(&object), static_cast<QObject*>(&widget)}) {
        QEvent sent(QEvent::User);
        QVERIFY(QCoreApplication::sendEvent(receiver, &sent));
        QCoreApplication::postEvent(receiver, new QEvent(QEvent::User));
    }
    QCoreApplication::processEvents();

    const QString locked = QStringLiteral("tabSklad: Record locked by another user.");
    QCOMPARE(dialogs.errors(), (QStringList{locked, locked, locked, locked}));
}

void TestErrorTrap::lastChanceText_data() {
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    QTest::newRow("database error") << Thrower([] {
        throw DatabaseError::forComponent(QStringLiteral("Database1"),
                                          QStringLiteral("Unknown database alias"));
    }) << "DatabaseError"
                                    << "Database1: Unknown database alias.";
    QTest::newRow("ends in a stop")
        << Thrower([] { throw FileError(QStringLiteral("Cannot open file \"a\".")); })
        << "FileError"
        << "Cannot open file \"a\".";
    // Unlike the error box, any last character but "." gets one.
    QTest::newRow("ends in an exclamation")
        << Thrower([] { throw ConversionError(QStringLiteral("Stop!")); }) << "ConversionError"
        << "Stop!.";
    QTest::newRow("ends in a blank")
        << Thrower([] { throw ConversionError(QStringLiteral("value ")); }) << "ConversionError"
        << "value .";
    QTest::newRow("empty message") << Thrower([] { throw Abort(); }) << "Abort"
                                   << "";
    QTest::newRow("foreign exception")
        << Thrower([] { throw std::runtime_error("out of memory"); }) << "Exception"
        << "out of memory.";
}

void TestErrorTrap::lastChanceText() {
    QFETCH(Thrower, thrower);
    QFETCH(QString, className);
    QFETCH(QString, message);
    const QString text = lastChanceTextOf(thrower);
    static const QRegularExpression format(
        QStringLiteral(R"(^Exception (\S+) in module (\S+) at ([0-9A-F]{8})\.\n([^\n]*)\n\z)"));
    const QRegularExpressionMatch match = format.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(match.captured(1), className);
    QCOMPARE(match.captured(2), QStringLiteral("tst_errortrap"));
    QCOMPARE(match.captured(4), message);

    const qulonglong offset = match.captured(3).toULongLong(nullptr, 16);
    if (className == QStringLiteral("Exception")) {
        QCOMPARE(offset, 0ULL);
    } else {
        // Relative to the executable's load base, so it lies within its image.
        QVERIFY(offset > 0);
        QVERIFY(offset < qulonglong(QFileInfo(QCoreApplication::applicationFilePath()).size()));
    }
}

void TestErrorTrap::startupFailureGoesToTheBoxAndStderr() {
    RecordingDialogs dialogs;
    const DatabaseError error =
        DatabaseError::forComponent(QStringLiteral("Database1"), QStringLiteral("Нет алиаса"));
    QTemporaryFile captured;
    QVERIFY(captured.open());
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(captured.handle(), STDERR_FILENO);
    ui::reportStartupFailure(error);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    const QString expected = ui::lastChanceText(error);
    QVERIFY(expected.endsWith(QStringLiteral("\nDatabase1: Нет алиаса.\n")));
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::LastChance), QStringList{expected});
    QCOMPARE(dialogs.boxes.size(), 1);
    captured.seek(0);
    QCOMPARE(QString::fromUtf8(captured.readAll()), expected);
}

int main(int argc, char** argv) {
    ui::Application app(argc, argv);
    TestErrorTrap test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errortrap.moc"
