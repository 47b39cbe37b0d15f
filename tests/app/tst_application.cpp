#include "app/Application.h"
#include "data/errors/Errors.h"
#include "tests/support/RecordingDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

using namespace apteka;
using apteka::test::RecordingDialogs;

using Thrower = void (*)();
// Lets the pointer travel in a QVariant, which addColumn and QFETCH need; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Thrower)

namespace {

// A handler that lets its error out, as only a fault of the program would, on an event Qt
// hands on unchanged. Qt is built without unwinding clean-ups: an error thrown through its
// input dispatch leaks the copy of the event made there, which is why the program's input
// handlers catch their own errors.
template <class Base> class Throwing : public Base {
public:
    bool event(QEvent* event) override {
        // Every other event goes to Base, so a QWidget receiver still behaves as a widget.
        if (event->type() == QEvent::User)
            throw DatabaseError::forComponent(QStringLiteral("tabSklad"),
                                              QStringLiteral("Record locked by another user"));
        return Base::event(event);
    }
};

// Catches what the thrower raises, as the start-up code does.
QString lastChanceTextOf(Thrower thrower) {
    try {
        thrower();
    } catch (const std::exception& error) {
        // The text is built while the exception is still alive. A thrower that raises nothing
        // yields an empty string, which the caller's format check rejects.
        return app::lastChanceText(error);
    }
    return {};
}

} // namespace

class tst_Application : public QObject {
    Q_OBJECT

private slots:
    void notifyCatchesWhatEscapesAHandler();
    void lastChanceText_data();
    void lastChanceText();
    void startupFailureGoesToTheBoxAndStderr();
    void iconInEverySizeOfTheBuildTree();
    void windowsAreNamedAsTheDesktopEntry();
};

void tst_Application::notifyCatchesWhatEscapesAHandler() {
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

void tst_Application::lastChanceText_data() {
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

void tst_Application::lastChanceText() {
    QFETCH(Thrower, thrower);
    QFETCH(QString, className);
    QFETCH(QString, message);
    const QString text = lastChanceTextOf(thrower);
    static const QRegularExpression format(
        QStringLiteral(R"(^Exception (\S+) in module (\S+) at ([0-9A-F]{8})\.\n([^\n]*)\n\z)"));
    const QRegularExpressionMatch match = format.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(match.captured(1), className);
    QCOMPARE(match.captured(2), QStringLiteral("tst_application"));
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

void tst_Application::startupFailureGoesToTheBoxAndStderr() {
    RecordingDialogs dialogs;
    const DatabaseError error =
        DatabaseError::forComponent(QStringLiteral("Database1"), QStringLiteral("Нет алиаса"));
    QTemporaryFile captured;
    QVERIFY(captured.open());
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(captured.handle(), STDERR_FILENO);
    app::reportStartupFailure(error);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    const QString expected = app::lastChanceText(error);
    QVERIFY(expected.endsWith(QStringLiteral("\nDatabase1: Нет алиаса.\n")));
    QCOMPARE(dialogs.texts(RecordingDialogs::Kind::LastChance), QStringList{expected});
    QCOMPARE(dialogs.boxes.size(), 1);
    captured.seek(0);
    QCOMPARE(QString::fromUtf8(captured.readAll()), expected);
}

void tst_Application::iconInEverySizeOfTheBuildTree() {
    const QIcon icon = app::programIcon(qEnvironmentVariable("APTEKA_BINARY_DIR") + "/app");
    QList<QSize> expected;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected.append(QSize(size, size));
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    QCOMPARE(sizes, expected);
    QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

// A panel groups the program's windows under its menu entry by WM_CLASS, whose class Qt takes
// from the application name.
void tst_Application::windowsAreNamedAsTheDesktopEntry() {
    QFile entry(qEnvironmentVariable("APTEKA_SOURCE_DIR") + "/share/apteka.desktop.in");
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch wmClass =
        QRegularExpression("^StartupWMClass=(.*)$", QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(entry.readAll()));
    QVERIFY(wmClass.hasMatch());
    QCOMPARE(QCoreApplication::applicationName(), wmClass.captured(1));
    QCOMPARE(QGuiApplication::desktopFileName() + ".desktop.in",
             QFileInfo(entry.fileName()).fileName());
}

int main(int argc, char** argv) {
    app::Application application(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
