#include "tests/support/RecordingDialogs.h"
#include "ui/report/Unit3.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <unistd.h>

using apteka::test::RecordingDialogs;

using UserAction = void (*)(TForm3&);
// Lets the function pointer travel through a QVariant, which is how the rows of closing_data()
// reach QFETCH. It has to stand at global scope and before the first use of the type as a column.
Q_DECLARE_METATYPE(UserAction)

namespace {

const QString kMissingMessage = QStringLiteral("Потерялся файл Opisanie3.txt");
// What showReport() returns when the user action left the window open.
constexpr int kStillOpen = -1;

// Finds the child by object name. The result is null if the name changes, and the tests
// dereference it unchecked.
QPlainTextEdit* memoOf(TForm3& form) {
    return form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
}

QPushButton* buttonOf(TForm3& form) {
    return form.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
}

// Writes without the Text flag, so CR and LF bytes reach the disk exactly as given, which the
// line-break rows depend on. A failed check here records the failure but returns only from this
// helper; the calling test carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Shows the window modally and runs the action inside its event loop, as the
// user would; a window the action does not close is closed with stillOpen.
int showAndDo(TForm3& form, const std::function<void()>& action) {
    // A zero timer fires once an event loop runs, so the action starts after showReport() has
    // entered its own. Capturing by reference works because showReport() blocks until the window
    // closes, keeping the caller's objects alive.
    QTimer::singleShot(0, &form, [&] {
        action();
        // If the action already closed the window, its result must stand. Otherwise done() ends
        // the loop, which would block the test forever; -1 differs from both Rejected (0) and
        // Accepted (1).
        if (form.isVisible())
            form.done(kStillOpen);
    });
    return form.showReport();
}

} // namespace

class tst_Unit3 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadsTheFile_data();
    void loadsTheFile();
    void longLinesAreShownWhole_data();
    void longLinesAreShownWhole();
    void directoryCountsAsMissing();
    void timeStampOutsideFileTimesCountsAsMissing_data();
    void timeStampOutsideFileTimesCountsAsMissing();
    void fileBesideTheExecutableIsNotRead();
    void unreadableFileIsReportedAndTheWindowCreated();

    void closing_data();
    void closing();
    void typedTextStaysBetweenShows();
    void tabOrder();
    void geometryFollowsTheWindow_data();
    void geometryFollowsTheWindow();
    void centredEachTimeShown();
    void looks();
    void globalIsClearedWithTheWindow();
    void shippedReport();

private:
    // Resolved against the current directory at the time of the call, so it points into the
    // temporary directory only after init() has run.
    QString reportPath() const { return QDir::current().filePath(QStringLiteral("Opisanie3.txt")); }

    std::unique_ptr<QTemporaryDir> directory_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    QString startDirectory_;
};

void tst_Unit3::init() {
    startDirectory_ = QDir::currentPath();
    directory_ = std::make_unique<QTemporaryDir>();
    QVERIFY(directory_->isValid());
    QVERIFY(QDir::setCurrent(directory_->path()));
    dialogs_ = std::make_unique<RecordingDialogs>();
}

void tst_Unit3::cleanup() {
    dialogs_.reset();
    QDir::setCurrent(startDirectory_);
    directory_.reset();
}

void tst_Unit3::loadsTheFile_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("missing") << false << QByteArray() << "" << QStringList{kMissingMessage};
    QTest::newRow("empty") << true << QByteArray() << "" << QStringList();
    QTest::newRow("utf-8") << true << QByteArray("Остаток № 5\nЁлка")
                           << QStringLiteral("Остаток № 5\nЁлка") << QStringList();
    QTest::newRow("utf-8 with byte order mark")
        << true << QByteArray("\xEF\xBB\xBFОтчет") << QStringLiteral("Отчет") << QStringList();
    QTest::newRow("windows-1251") << true
                                  << QByteArray(
                                         "\xCE\xF1\xF2\xE0\xF2\xEE\xEA \xB9 5\n\xA8\xEB\xEA\xE0")
                                  << QStringLiteral("Остаток № 5\nЁлка") << QStringList();
    QTest::newRow("zero byte ends the text")
        << true << QByteArray("first\0second", 12) << "first" << QStringList();
    QTest::newRow("zero byte in windows-1251")
        << true << QByteArray("\xCF\xF0\0\xE8", 4) << QStringLiteral("Пр") << QStringList();
    QTest::newRow("zero byte first") << true << QByteArray("\0text", 5) << "" << QStringList();
    QTest::newRow("lone LF") << true << QByteArray("a\nb") << "a\nb" << QStringList();
    QTest::newRow("lone CR") << true << QByteArray("a\rb") << "a\nb" << QStringList();
    QTest::newRow("CR LF") << true << QByteArray("a\r\nb") << "a\nb" << QStringList();
    QTest::newRow("LF CR") << true << QByteArray("a\n\rb") << "a\n\nb" << QStringList();
    QTest::newRow("CR CR LF") << true << QByteArray("a\r\r\nb") << "a\n\nb" << QStringList();
    QTest::newRow("breaks at the ends") << true << QByteArray("\r\na\r") << "\na\n"
                                        << QStringList();
}

void tst_Unit3::loadsTheFile() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);
    if (exists)
        writeFile(reportPath(), bytes);
    TForm3 form;
    QCOMPARE(memoOf(form)->toPlainText(), text);
    QCOMPARE(dialogs_->messages(), messages);
    QCOMPARE(dialogs_->boxes.size(), messages.size());
}

void tst_Unit3::longLinesAreShownWhole_data() {
    QTest::addColumn<QString>("text");
    // Qt measures what is left of a word wider than the line again for each line it breaks
    // off: a word that long is broken anywhere, or the window takes minutes to appear.
    QTest::addColumn<QTextOption::WrapMode>("breaks");
    QTest::newRow("a word of a million letters")
        << QString(1000000, u'ж') << QTextOption::WrapAnywhere;
    QString words;
    while (words.size() < 1000000)
        words += QStringLiteral("Остаток на складе ");
    QTest::newRow("a line of a million letters in words")
        << words << QTextOption::WrapAtWordBoundaryOrAnywhere;
    QTest::newRow("a long word among short lines")
        << QStringLiteral("Отчет\n") + QString(20000, u'ж') + QStringLiteral("\nконец")
        << QTextOption::WrapAnywhere;
    QTest::newRow("a word as long as a long line") << QStringLiteral("Отчет ") + QString(2000, u'ж')
                                                   << QTextOption::WrapAtWordBoundaryOrAnywhere;
}

// Every letter of the file is in the text box and within its width: a line wider than the box
// wraps, a word wider than a line is broken, nothing lies beyond the right edge.
void tst_Unit3::longLinesAreShownWhole() {
    QFETCH(QString, text);
    QFETCH(QTextOption::WrapMode, breaks);
    writeFile(reportPath(), text.toUtf8());
    TForm3 form;
    QPlainTextEdit* memo = memoOf(form);
    QCOMPARE(memo->toPlainText(), text);
    QCOMPARE(memo->wordWrapMode(), breaks);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const qreal width = memo->viewport()->width();
    int laidOut = 0;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0)
            break;
        int letters = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QVERIFY2(line.naturalTextWidth() <= width,
                     qPrintable(QStringLiteral("block %1, line %2").arg(laidOut).arg(i)));
            letters += line.textLength();
        }
        QCOMPARE(letters, block.length() - 1);
        ++laidOut;
    }
    QCOMPARE(laidOut, memo->document()->blockCount());
}

void tst_Unit3::directoryCountsAsMissing() {
    QVERIFY(QDir::current().mkdir(QStringLiteral("Opisanie3.txt")));
    TForm3 form;
    QCOMPARE(dialogs_->messages(), QStringList{kMissingMessage});
    QCOMPARE(dialogs_->boxes.size(), 1);
    QVERIFY(memoOf(form)->toPlainText().isEmpty());
}

void tst_Unit3::timeStampOutsideFileTimesCountsAsMissing_data() {
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<bool>("present");
    QTest::newRow("1970") << QDateTime(QDate(1970, 1, 2), QTime(12, 0)) << false;
    QTest::newRow("end of 1979") << QDateTime(QDate(1979, 12, 31), QTime(23, 0)) << false;
    QTest::newRow("start of 1980") << QDateTime(QDate(1980, 1, 1), QTime(1, 0)) << true;
    QTest::newRow("end of 2107") << QDateTime(QDate(2107, 12, 31), QTime(22, 0)) << true;
    QTest::newRow("2108") << QDateTime(QDate(2108, 1, 1), QTime(2, 0)) << false;
}

void tst_Unit3::timeStampOutsideFileTimesCountsAsMissing() {
    QFETCH(QDateTime, modified);
    QFETCH(bool, present);
    {
        QFile file(reportPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("text");
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    QCOMPARE(QFileInfo(reportPath()).lastModified(), modified);
    TForm3 form;
    QCOMPARE(memoOf(form)->toPlainText(), present ? QStringLiteral("text") : QString());
    QCOMPARE(dialogs_->messages(), present ? QStringList() : QStringList{kMissingMessage});
}

void tst_Unit3::fileBesideTheExecutableIsNotRead() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("Opisanie3.txt");
    QVERIFY(!QFileInfo::exists(beside));
    const auto removeIt = qScopeGuard([&] { QFile::remove(beside); });
    writeFile(beside, "text beside the program");
    TForm3 form;
    QCOMPARE(dialogs_->messages(), QStringList{kMissingMessage});
    QVERIFY(memoOf(form)->toPlainText().isEmpty());
}

void tst_Unit3::unreadableFileIsReportedAndTheWindowCreated() {
    if (geteuid() == 0)
        QSKIP("root reads the file whatever its permissions");
    writeFile(reportPath(), "secret");
    QVERIFY(QFile::setPermissions(reportPath(), QFileDevice::Permissions()));
    TForm3 form;
    QCOMPARE(dialogs_->errors(),
             QStringList{QStringLiteral("Cannot open file \"%1\". Permission denied.")
                             .arg(QFileInfo(reportPath()).absoluteFilePath())});
    QCOMPARE(dialogs_->boxes.size(), 1);
    QVERIFY(memoOf(form)->toPlainText().isEmpty());
}

void tst_Unit3::closing_data() {
    QTest::addColumn<UserAction>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("click on OK") << UserAction([](TForm3& form) {
        QTest::mouseClick(buttonOf(form), Qt::LeftButton);
    }) << int(QDialog::Accepted) << "";
    QTest::newRow("Enter on OK") << UserAction([](TForm3& form) {
        buttonOf(form)->setFocus();
        QTest::keyClick(buttonOf(form), Qt::Key_Return);
    }) << int(QDialog::Accepted) << "";
    QTest::newRow("keypad Enter on OK") << UserAction([](TForm3& form) {
        buttonOf(form)->setFocus();
        QTest::keyClick(buttonOf(form), Qt::Key_Enter, Qt::KeypadModifier);
    }) << int(QDialog::Accepted) << "";
    QTest::newRow("Space on OK") << UserAction([](TForm3& form) {
        buttonOf(form)->setFocus();
        QTest::keyClick(buttonOf(form), Qt::Key_Space);
    }) << int(QDialog::Accepted) << "";
    QTest::newRow("window frame") << UserAction([](TForm3& form) { form.close(); })
                                  << int(QDialog::Rejected) << "";
    QTest::newRow("Esc in the text") << UserAction([](TForm3& form) {
        memoOf(form)->setFocus();
        QTest::keyClick(memoOf(form), Qt::Key_Escape);
    }) << kStillOpen << "";
    QTest::newRow("Esc on OK") << UserAction([](TForm3& form) {
        buttonOf(form)->setFocus();
        QTest::keyClick(buttonOf(form), Qt::Key_Escape);
    }) << kStillOpen << "";
    QTest::newRow("Enter in the text") << UserAction([](TForm3& form) {
        memoOf(form)->setFocus();
        QTest::keyClicks(memoOf(form), QStringLiteral("ab"));
        QTest::keyClick(memoOf(form), Qt::Key_Return);
        QTest::keyClick(memoOf(form), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClicks(memoOf(form), QStringLiteral("c"));
    }) << kStillOpen << "ab\n\nc";
}

void tst_Unit3::closing() {
    QFETCH(UserAction, action);
    QFETCH(int, result);
    QFETCH(QString, text);
    TForm3 form;
    QCOMPARE(showAndDo(form, [&] { action(form); }), result);
    QCOMPARE(memoOf(form)->toPlainText(), text);
}

void tst_Unit3::typedTextStaysBetweenShows() {
    writeFile(reportPath(), "Отчет");
    TForm3 form;
    showAndDo(form, [&] {
        memoOf(form)->moveCursor(QTextCursor::End);
        QTest::keyClicks(memoOf(form), QStringLiteral(", page 2"));
        QTest::mouseClick(buttonOf(form), Qt::LeftButton);
    });
    QString shownAgain;
    showAndDo(form, [&] {
        shownAgain = memoOf(form)->toPlainText();
        QTest::mouseClick(buttonOf(form), Qt::LeftButton);
    });
    QCOMPARE(shownAgain, QStringLiteral("Отчет, page 2"));
    QFile file(reportPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("Отчет"));
}

void tst_Unit3::tabOrder() {
    TForm3 form;
    QWidget* first = nullptr;
    QWidget* afterTab = nullptr;
    QWidget* afterSecondTab = nullptr;
    showAndDo(form, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&form));
        first = QApplication::focusWidget();
        QTest::keyClick(first, Qt::Key_Tab);
        afterTab = QApplication::focusWidget();
        QTest::keyClick(afterTab, Qt::Key_Tab);
        afterSecondTab = QApplication::focusWidget();
    });
    QCOMPARE(first, memoOf(form));
    QCOMPARE(afterTab, buttonOf(form));
    QCOMPARE(afterSecondTab, memoOf(form));
    QVERIFY(memoOf(form)->toPlainText().isEmpty());
}

void tst_Unit3::geometryFollowsTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("as designed") << QSize(715, 701);
    QTest::newRow("larger") << QSize(900, 820);
    QTest::newRow("smaller") << QSize(400, 300);
}

void tst_Unit3::geometryFollowsTheWindow() {
    QFETCH(QSize, size);
    TForm3 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(715, 701));
    QCOMPARE(buttonOf(form)->geometry(), QRect(624, 648, 65, 33));
    form.resize(size);
    QTRY_COMPARE(form.size(), size);
    QCOMPARE(memoOf(form)->geometry(), QRect(QPoint(0, 0), size));
    const QRect button = buttonOf(form)->geometry();
    QCOMPARE(button.size(), QSize(65, 33));
    QCOMPARE(size.width() - button.right() - 1, 715 - 624 - 65);
    QCOMPARE(size.height() - button.bottom() - 1, 701 - 648 - 33);
    // The button lies over the text box's corner, not under it.
    QWidget* atButton = form.childAt(button.center());
    QVERIFY(atButton == buttonOf(form));
}

void tst_Unit3::centredEachTimeShown() {
    TForm3 form;
    const QPoint centre = form.screen()->geometry().center();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry().center(), centre);
    form.move(10, 20);
    QTRY_COMPARE(form.pos(), QPoint(10, 20));
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry().center(), centre);
}

void tst_Unit3::looks() {
    TForm3 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("  Отчет, инструкции"));
    QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form.font().pixelSize(), 11);
    QPlainTextEdit* memo = memoOf(form);
    QCOMPARE(memo->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(memo->font().pixelSize(), 16);
    QVERIFY(QFontInfo(memo->font()).fixedPitch());
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QPushButton* button = buttonOf(form);
    QCOMPARE(button->text(), QStringLiteral("OK"));
    QVERIFY(button->isDefault());
    QVERIFY(!button->icon().isNull());
}

void tst_Unit3::globalIsClearedWithTheWindow() {
    Form3 = new TForm3;
    delete Form3;
    QCOMPARE(Form3, nullptr);
}

// The report shipped with the program: it loads without a message, every line
// fits the text box, and it names the controls as the window shows them.
void tst_Unit3::shippedReport() {
    const QString source = qEnvironmentVariable("APTEKA_SOURCE_DIR");
    if (source.isEmpty())
        QSKIP("APTEKA_SOURCE_DIR is not set");
    QVERIFY(
        QFile::copy(QDir(source).filePath(QStringLiteral("share/Opisanie3.txt")), reportPath()));
    TForm3 form;
    QCOMPARE(dialogs_->boxes.size(), 0);
    const QString text = memoOf(form)->toPlainText();
    for (const QString& line : text.split(u'\n'))
        QVERIFY2(line.size() <= 70, qPrintable(line));
    for (const char* phrase :
         {"Open", "Информация о лекарстве", "Приход / расход", "Выполнить",
          "На складе нет такого количества !", "Показать только те лекарства, цена которых меньше",
          "Сортировать лекарства", "Наличие лекарств на складе", "Первая запись",
          "Обновить данные (из БД)", "Смотреть отчет и описание"})
        QVERIFY2(text.contains(QString::fromUtf8(phrase)), phrase);
}

QTEST_MAIN(tst_Unit3)

#include "tst_unit3.moc"
