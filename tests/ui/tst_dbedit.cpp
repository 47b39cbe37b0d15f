#include "data/Unit2.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/controls/DBEdit.h"
#include "ui/controls/DBText.h"
#include "ui/controls/ErrorTrap.h"

#include <QtTest>
#include <QtWidgets>
#include <algorithm>

using apteka::dataset::Table;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;
using apteka::ui::DBEdit;
using apteka::ui::DBText;

namespace {

// Picks an entry of the box's context menu as a right click and the keyboard would;
// false when that entry is disabled (the menu is then closed).
bool chooseFromContextMenu(QLineEdit* edit, const QString& entry) {
    const QPoint at = edit->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        qFatal("no context menu on %s", qPrintable(edit->objectName()));
    const QList<QAction*> actions = menu->actions();
    const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* action) {
        return action->text().remove(u'&').startsWith(entry);
    });
    if (found == actions.end() || !(*found)->isEnabled()) {
        menu->close();
        return false;
    }
    menu->setActiveAction(*found);
    QTest::keyClick(menu, Qt::Key_Return);
    return true;
}

} // namespace

class tst_DBEdit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void closedOrWithoutRecordShowsNothing();
    void focusedEditableShowsEditText_data();
    void focusedEditableShowsEditText();
    void refusedKeysChangeNothing_data();
    void refusedKeysChangeNothing();
    void contextMenuCannotChangeWhatCannotBeEdited_data();
    void contextMenuCannotChangeWhatCannotBeEdited();
    void pasteFromTheContextMenuIsWritten();
    void tabbingInSelectsTheText();
    void escapeRestoresTheText();
    void shelfTakesAtMostItsSize();
    void anotherWindowTakingTheFocusIsNotLeaving();

private:
    DBEdit* addEdit(const char* name, apteka::dataset::DataSource* source, const char* field,
                    bool readOnly = false);
    void openTables();
    void moveTo(const QString& name);

    std::unique_ptr<TableFixture> fixture;
    std::unique_ptr<RecordingDialogs> dialogs;
    std::unique_ptr<QWidget> window;
    QLineEdit* before = nullptr;
    DBEdit* balance = nullptr;
    DBEdit* shelf = nullptr;
    DBEdit* price = nullptr;
    DBEdit* editablePrice = nullptr;
    DBText* medicineNumber = nullptr;
    QToolButton* next = nullptr;
};

void tst_DBEdit::init() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fixture = std::make_unique<TableFixture>();
    fixture->addCategory({1, "Анальгетики"});
    fixture->addMedicine({"Аспирин", "таблетки", "", 25.0, 1, 1});
    fixture->addMedicine({"Парацетамол", "таблетки", "", 30.0, 2, 1});
    fixture->addStock({20, "А-1", 1});
    dialogs = std::make_unique<RecordingDialogs>();
    DataModule2 = new TDataModule2;
    window = std::make_unique<QWidget>();
    before = new QLineEdit(window.get());
    before->setObjectName("before");
    balance = addEdit("balance", &DataModule2->dsSklad, "Ostatok");
    shelf = addEdit("shelf", &DataModule2->dsSklad, "Stellaj");
    price = addEdit("price", &DataModule2->dsLekar, "Cena", true);
    editablePrice = addEdit("editablePrice", &DataModule2->dsLekar, "Cena");
    medicineNumber = new DBText(window.get());
    medicineNumber->setDataSource(&DataModule2->dsSklad);
    medicineNumber->setDataField("Lek_id");
    // Moves the list without taking the focus, as the navigator does.
    next = new QToolButton(window.get());
    next->setFocusPolicy(Qt::NoFocus);
    apteka::ui::connectGuarded(next, &QToolButton::clicked, next,
                               [] { DataModule2->tabLekar.Next(); });
    auto* layout = new QVBoxLayout(window.get());
    for (QWidget* w : std::initializer_list<QWidget*>{before, balance, shelf, price, editablePrice,
                                                      medicineNumber, next})
        layout->addWidget(w);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_DBEdit::cleanup() {
    dialogs->onBox = nullptr;
    window.reset();
    delete DataModule2;
    DataModule2 = nullptr;
    dialogs.reset();
    fixture.reset();
}

DBEdit* tst_DBEdit::addEdit(const char* name, apteka::dataset::DataSource* source,
                            const char* field, bool readOnly) {
    auto* edit = new DBEdit(window.get());
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDataSource(source);
    edit->setDataField(QString::fromLatin1(field));
    edit->setDataReadOnly(readOnly);
    return edit;
}

void tst_DBEdit::openTables() {
    DataModule2->tabLekar.Open();
    DataModule2->tabKategor.Open();
    DataModule2->tabSklad.Open();
}

void tst_DBEdit::moveTo(const QString& name) {
    Table& lekar = DataModule2->tabLekar;
    lekar.First();
    while (DataModule2->tabLekarNazvan1->AsString() != name && !lekar.IsLast())
        lekar.Next();
    QCOMPARE(DataModule2->tabLekarNazvan1->AsString(), name);
}

void tst_DBEdit::closedOrWithoutRecordShowsNothing() {
    QCOMPARE(shelf->text(), QString());
    QCOMPARE(medicineNumber->text(), QString());
    openTables();
    moveTo("Аспирин");
    QCOMPARE(shelf->text(), QStringLiteral("А-1"));
    QCOMPARE(medicineNumber->text(), QStringLiteral("1"));
    moveTo("Парацетамол");
    QCOMPARE(balance->text(), QString());
    QCOMPARE(shelf->text(), QString());
    QCOMPARE(medicineNumber->text(), QString());
}

void tst_DBEdit::focusedEditableShowsEditText_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("focused");
    QTest::newRow("editable") << "editablePrice"
                              << "25";
    QTest::newRow("read-only") << "price"
                               << "$25.00";
}

void tst_DBEdit::focusedEditableShowsEditText() {
    QFETCH(QString, edit);
    QFETCH(QString, focused);
    openTables();
    auto* box = window->findChild<DBEdit*>(edit);
    QCOMPARE(box->text(), QStringLiteral("$25.00"));
    box->setFocus();
    QCOMPARE(box->text(), focused);
    before->setFocus();
    QCOMPARE(box->text(), QStringLiteral("$25.00"));
}

void tst_DBEdit::refusedKeysChangeNothing_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("letter into the read-only price") << "price" << true << int(Qt::Key_A) << 0;
    QTest::newRow("digit into the read-only price") << "price" << true << int(Qt::Key_5) << 0;
    QTest::newRow("Backspace in the read-only price")
        << "price" << true << int(Qt::Key_Backspace) << 0;
    QTest::newRow("Delete in the read-only price") << "price" << true << int(Qt::Key_Delete) << 0;
    QTest::newRow("paste into the read-only price")
        << "price" << true << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("letter into the closed shelf") << "shelf" << false << int(Qt::Key_A) << 0;
    QTest::newRow("paste into the closed shelf")
        << "shelf" << false << int(Qt::Key_V) << int(Qt::ControlModifier);
    QTest::newRow("letter into the balance") << "balance" << true << int(Qt::Key_A) << 0;
}

void tst_DBEdit::refusedKeysChangeNothing() {
    QFETCH(QString, edit);
    QFETCH(bool, open);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    if (open)
        openTables();
    QApplication::clipboard()->setText(QStringLiteral("7"));
    auto* box = window->findChild<DBEdit*>(edit);
    box->setFocus();
    box->end(false);
    const QString shown = box->text();
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(dialogs->beeps, 1);
    QCOMPARE(box->text(), shown);
    const Table::State idle = open ? Table::State::Browse : Table::State::Inactive;
    QCOMPARE(DataModule2->tabLekar.state(), idle);
    QCOMPARE(DataModule2->tabSklad.state(), idle);
}

void tst_DBEdit::contextMenuCannotChangeWhatCannotBeEdited_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("open");
    QTest::newRow("closed shelf") << "shelf" << false;
    QTest::newRow("read-only price") << "price" << true;
}

void tst_DBEdit::contextMenuCannotChangeWhatCannotBeEdited() {
    QFETCH(QString, edit);
    QFETCH(bool, open);
    if (open)
        openTables();
    QApplication::clipboard()->setText(QStringLiteral("7"));
    auto* box = window->findChild<DBEdit*>(edit);
    box->setFocus();
    const QString shown = box->text();
    QVERIFY(!chooseFromContextMenu(box, QStringLiteral("Paste")));
    QCOMPARE(box->text(), shown);
}

void tst_DBEdit::pasteFromTheContextMenuIsWritten() {
    openTables();
    QApplication::clipboard()->setText(QStringLiteral("Полка 7"));
    shelf->setFocus();
    shelf->selectAll();
    QVERIFY(chooseFromContextMenu(shelf, QStringLiteral("Paste")));
    QCOMPARE(shelf->text(), QStringLiteral("Полка 7"));
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Edit);
    before->setFocus();
    QCOMPARE(DataModule2->tabSkladStellaj->AsString(), QStringLiteral("Полка 7"));
    QCOMPARE(shelf->text(), QStringLiteral("Полка 7"));
}

void tst_DBEdit::tabbingInSelectsTheText() {
    openTables();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(balance->hasFocus());
    QCOMPARE(balance->selectedText(), QStringLiteral("20"));
    QTest::keyClicks(balance, "40");
    QTest::keyClick(balance, Qt::Key_Tab);
    QCOMPARE(DataModule2->tabSkladOstatok->AsInteger(), 40);
    QVERIFY(dialogs->errors().isEmpty());
}

void tst_DBEdit::escapeRestoresTheText() {
    openTables();
    shelf->setFocus();
    shelf->end(false);
    QTest::keyClicks(shelf, "9");
    QCOMPARE(shelf->text(), QStringLiteral("А-19"));
    QTest::keyClick(shelf, Qt::Key_Escape);
    QCOMPARE(shelf->text(), QStringLiteral("А-1"));
    QCOMPARE(shelf->selectedText(), QStringLiteral("А-1"));
    before->setFocus();
    QCOMPARE(DataModule2->tabSkladStellaj->AsString(), QStringLiteral("А-1"));
}

void tst_DBEdit::shelfTakesAtMostItsSize() {
    openTables();
    shelf->setFocus();
    shelf->selectAll();
    QTest::keyClicks(shelf, "123456789012345678901234");
    QCOMPARE(shelf->text(), QStringLiteral("12345678901234567890"));
    before->setFocus();
    QCOMPARE(DataModule2->tabSkladStellaj->AsString(), QStringLiteral("12345678901234567890"));
}

void tst_DBEdit::anotherWindowTakingTheFocusIsNotLeaving() {
    openTables();
    balance->setFocus();
    balance->selectAll();
    QTest::keyClicks(balance, "2000");
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(dialogs->boxes.isEmpty());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(balance->hasFocus());
    QCOMPARE(balance->text(), QStringLiteral("2000"));
    // A real box takes the focus while it is open; that reports nothing more.
    dialogs->onBox = [&](const RecordingDialogs::Box&) {
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    };
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(dialogs->errors(),
             QStringList("2000 is not a valid value for field 'Ostatok'. The allowed range is 0 "
                         "to 1000."));
    QTRY_VERIFY(balance->hasFocus());
    QCOMPARE(balance->selectedText(), QStringLiteral("2000"));
}

QTEST_MAIN(tst_DBEdit)
#include "tst_dbedit.moc"
