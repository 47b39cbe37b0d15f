#include "launcher/FirstStartDialog.h"
#include "tests/support/AdminRun.h"
#include "tests/support/RecordingDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <tuple>

namespace {

using apteka::launcher::FirstStartDialog;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each case on a home, config and data directory of its own, with the apteka-admin of this
// build doing the work, as the installed one does for the launcher.
class tst_FirstStartDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void choices_data();
    void choices();
    void newStoreWithoutXdgDataHomeGoesUnderHome();
    void existingStoreIsOfferedNotOverwritten();
    void toolFailureLetsTheUserChooseAgain();
    void cancelDefinesNothing();

private:
    QString path(const QString& relative) const { return home_->filePath(relative); }
    // What apteka-admin says the alias names; empty when it is not defined.
    QString aliasTarget() const;
    QString makeTables(const QString& relative) const;
    QString message() const { return dialog_->findChild<QLabel*>("lblMessage")->text(); }
    void choose(const QString& choice, const QString& folder = QString(),
                const QString& server = QString());
    // Presses "Начать работу" and waits for what it started to end.
    void pressStart();

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<apteka::test::RecordingDialogs> boxes_;
    std::unique_ptr<FirstStartDialog> dialog_;
    std::unique_ptr<QSignalSpy> finished_;
};

void tst_FirstStartDialog::init() {
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    qputenv("HOME", home_->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
    boxes_ = std::make_unique<apteka::test::RecordingDialogs>();
    dialog_ = std::make_unique<FirstStartDialog>(apteka::test::adminProgram());
    finished_ = std::make_unique<QSignalSpy>(dialog_.get(), &QDialog::finished);
    dialog_->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog_.get()));
}

void tst_FirstStartDialog::cleanup() {
    // Whatever went wrong in our code would have been an error box.
    if (boxes_) {
        QCOMPARE(boxes_->errors(), QStringList());
    }
    finished_.reset();
    dialog_.reset();
    boxes_.reset();
    home_.reset();
}

QString tst_FirstStartDialog::aliasTarget() const {
    const apteka::test::ProgramResult shown =
        apteka::test::runAdmin({"alias", "show", "lekbaz"}, path("config"));
    return shown.exitCode == 0 ? shown.out.trimmed().section('=', 1) : QString();
}

QString tst_FirstStartDialog::makeTables(const QString& relative) const {
    const QString directory = path(relative);
    const apteka::test::ProgramResult made =
        apteka::test::runAdmin({"init", directory}, home_->filePath("no-config"));
    return made.exitCode == 0 ? directory : QString();
}

void tst_FirstStartDialog::choose(const QString& choice, const QString& folder,
                                  const QString& server) {
    auto* button = dialog_->findChild<QRadioButton*>(choice);
    QVERIFY2(button, qPrintable(choice));
    // On its circle: a radio button takes clicks on its circle and text only.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    QVERIFY(button->isChecked());
    // Only the field of the chosen place takes text.
    for (const auto& [name, text, owner] :
         {std::tuple{"edFolder", folder, "rbFolder"}, std::tuple{"edServer", server, "rbServer"}}) {
        auto* edit = dialog_->findChild<QLineEdit*>(name);
        QVERIFY(edit);
        QCOMPARE(edit->isEnabled(), choice == QLatin1String(owner));
        if (edit->isEnabled()) {
            edit->clear();
            QTest::keyClicks(edit, text);
        }
    }
}

void tst_FirstStartDialog::pressStart() {
    auto* buttons = dialog_->findChild<QDialogButtonBox*>("buttonBox");
    QVERIFY(buttons);
    QPushButton* start = buttons->button(QDialogButtonBox::Ok);
    QCOMPARE(start->text(), QStringLiteral("Начать работу"));
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog_->isEnabled(), 120000);
}

void tst_FirstStartDialog::choices_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("folder"); // under the home
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("target"); // under the home; "new": the new store room's place
    QTest::addColumn<bool>("demo");
    QTest::addColumn<QString>("said");
    const QString none;
    const QString newStore = "data/apteka/lekbaz";
    QTest::newRow("demo") << "rbDemo" << none << none << true << newStore << true << "";
    QTest::newRow("empty") << "rbEmpty" << none << none << true << newStore << false << "";
    QTest::newRow("existing folder") << "rbFolder"
                                     << "tables" << none << true << "tables" << false << "";
    QTest::newRow("folder without the tables")
        << "rbFolder"
        << "other" << none << false << "" << false
        << "нет таблиц склада: там должны быть файлы kategorii.db, lek_list.DB и sklad.db";
    QTest::newRow("no folder given")
        << "rbFolder"
        << "" << none << false << "" << false << "Укажите папку с таблицами склада.";
    QTest::newRow("server") << "rbServer" << none << "postgresql://clerk@server/apteka" << true
                            << "postgresql://clerk@server/apteka" << false << "";
    QTest::newRow("server with a password")
        << "rbServer" << none << "postgresql://clerk:secret@server/apteka" << false << "" << false
        << "A PostgreSQL URI with a password is refused";
    QTest::newRow("server not by its URI") << "rbServer" << none << "server/apteka" << false << ""
                                           << false << "начинается с postgresql://";
}

void tst_FirstStartDialog::choices() {
    QFETCH(QString, choice);
    QFETCH(QString, folder);
    QFETCH(QString, server);
    QFETCH(bool, accepted);
    QFETCH(QString, target);
    QFETCH(bool, demo);
    QFETCH(QString, said);
    QVERIFY(!makeTables("tables").isEmpty());
    QVERIFY(QDir().mkpath(path("other")));
    QVERIFY(QFile(path("other/kategorii.db")).open(QIODevice::WriteOnly));
    choose(choice, folder.isEmpty() ? folder : path(folder), server);
    pressStart();

    QCOMPARE(finished_->count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    }
    QVERIFY2(message().contains(said), qPrintable(message()));
    // The window grows with a long message instead of cutting it off.
    QVERIFY(dialog_->height() >= dialog_->heightForWidth(dialog_->width()));
    const QString expected =
        target.isEmpty() || target.startsWith("postgresql:") ? target : path(target);
    QCOMPARE(aliasTarget(), expected);
    if (expected == path("data/apteka/lekbaz")) {
        QVERIFY(QFileInfo(expected + "/lek_list.DB").isFile());
    }
    QCOMPARE(QFileInfo::exists(path("data/apteka/lekbaz/Opisanie3.txt")), demo);
    QCOMPARE(QFileInfo::exists(path("data/apteka/lekbaz")), target == "data/apteka/lekbaz");
    if (server.contains(":secret@")) {
        // The tool's own words, as `alias set` says them.
        const QString tool =
            apteka::test::runAdmin({"alias", "set", "lekbaz", server}, path("config"))
                .err.trimmed();
        QVERIFY(!tool.isEmpty());
        QVERIFY2(message().endsWith(tool), qPrintable(message()));
    }
}

void tst_FirstStartDialog::newStoreWithoutXdgDataHomeGoesUnderHome() {
    qunsetenv("XDG_DATA_HOME");
    choose("rbDemo");
    pressStart();
    QCOMPARE(finished_->count(), 1);
    QCOMPARE(aliasTarget(), path(".local/share/apteka/lekbaz"));
    QVERIFY(QFileInfo(path(".local/share/apteka/lekbaz/Opisanie3.txt")).isFile());
}

void tst_FirstStartDialog::existingStoreIsOfferedNotOverwritten() {
    const QString store = makeTables("data/apteka/lekbaz");
    QVERIFY(!store.isEmpty());
    const QByteArray before = fileBytes(store + "/lek_list.DB");
    choose("rbDemo");
    pressStart();
    QCOMPARE(finished_->count(), 0);
    QVERIFY2(message().contains("уже есть таблицы склада"), qPrintable(message()));
    QVERIFY(dialog_->findChild<QRadioButton*>("rbFolder")->isChecked());
    QCOMPARE(dialog_->findChild<QLineEdit*>("edFolder")->text(), store);
    QCOMPARE(aliasTarget(), QString());

    pressStart();
    QCOMPARE(finished_->count(), 1);
    QCOMPARE(aliasTarget(), store);
    QCOMPARE(fileBytes(store + "/lek_list.DB"), before);
    QVERIFY(!QFileInfo::exists(store + "/Opisanie3.txt"));
}

void tst_FirstStartDialog::toolFailureLetsTheUserChooseAgain() {
    // The new store room's place lies under a file, where no directory can be made.
    QVERIFY(QFile(path("data")).open(QIODevice::WriteOnly));
    choose("rbEmpty");
    pressStart();
    QCOMPARE(finished_->count(), 0);
    QVERIFY2(message().startsWith("Не получилось. Ответ apteka-admin:\napteka-admin: cannot "
                                  "create the directory "),
             qPrintable(message()));
    QCOMPARE(aliasTarget(), QString());

    choose("rbServer", QString(), "postgresql:///apteka");
    pressStart();
    QCOMPARE(finished_->count(), 1);
    QCOMPARE(aliasTarget(), QStringLiteral("postgresql:///apteka"));
}

void tst_FirstStartDialog::cancelDefinesNothing() {
    auto* buttons = dialog_->findChild<QDialogButtonBox*>("buttonBox");
    QAbstractButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(finished_->count(), 1);
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));
    QCOMPARE(aliasTarget(), QString());
    QVERIFY(!QFileInfo::exists(path("data")));
}

QTEST_MAIN(tst_FirstStartDialog)
#include "tst_firststartdialog.moc"
