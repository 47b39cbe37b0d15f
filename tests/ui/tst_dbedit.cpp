/*
 * Drives DBEdit boxes and a DBText label with simulated keys, clicks and focus changes, and checks
 * both the text on screen and the state of the tables behind it. Before each test init() fills the
 * fixture, creates the global DataModule2 and shows a window with the controls, while the tables
 * stay closed until openTables() is called. Typed text reaches its field only when the box is
 * left, so tests type, move the focus elsewhere and then read the field. Messages and beeps are
 * collected in a RecordingDialogs object, where tests count and compare them.
 */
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
    // The menu is looked up right after the event is delivered, so this relies on the box opening
    // it without blocking until it closes.
    const QPoint at = edit->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A box that opens no menu aborts the run instead of returning false, because a test expecting
    // a refusal would otherwise pass without having seen any menu.
    if (!menu)
        qFatal("no context menu on %s", qPrintable(edit->objectName()));
    const QList<QAction*> actions = menu->actions();
    const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* action) {
        // Dropping the mnemonic mark and comparing only the start lets "&Paste" followed by a
        // shortcut text match "Paste".
        return action->text().remove(u'&').startsWith(entry);
    });
    // An entry that does not exist also gives false, the same as a disabled one.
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

    // These three own what init() builds. The raw pointers below are children of window_, so they
    // dangle from cleanup() until the next init() sets them again.
    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    DBEdit* balance_ = nullptr;
    DBEdit* shelf_ = nullptr;
    DBEdit* price_ = nullptr;
    DBEdit* editablePrice_ = nullptr;
    DBText* medicineNumber_ = nullptr;
    QToolButton* next_ = nullptr;
};

// Runs before each test and each data row. Аспирин has number 1 and one stock record; Парацетамол
// has number 2 and no stock, which gives the tests a medicine for which the stock boxes have no
// record.
void tst_DBEdit::init() {
    // The expected texts "$25.00" and "25" depend on this locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fixture_ = std::make_unique<TableFixture>();
    fixture_->addCategory({1, "Анальгетики"});
    fixture_->addMedicine({"Аспирин", "таблетки", "", 25.0, 1, 1});
    fixture_->addMedicine({"Парацетамол", "таблетки", "", 30.0, 2, 1});
    fixture_->addStock({20, "А-1", 1});
    dialogs_ = std::make_unique<RecordingDialogs>();
    // Must exist before the controls, which are given pointers to its data sources.
    DataModule2 = new TDataModule2;
    window_ = std::make_unique<QWidget>();
    // Qt builds the Tab order from the order of creation, so before_ has to come directly ahead of
    // balance_ for tabbingInSelectsTheText().
    before_ = new QLineEdit(window_.get());
    before_->setObjectName("before");
    balance_ = addEdit("balance", &DataModule2->dsSklad, "Ostatok");
    shelf_ = addEdit("shelf", &DataModule2->dsSklad, "Stellaj");
    // Two boxes on the same field differ only in the read-only flag, so a difference in their
    // behaviour comes from that flag.
    price_ = addEdit("price", &DataModule2->dsLekar, "Cena", true);
    editablePrice_ = addEdit("editablePrice", &DataModule2->dsLekar, "Cena");
    medicineNumber_ = new DBText(window_.get());
    medicineNumber_->setDataSource(&DataModule2->dsSklad);
    medicineNumber_->setDataField("Lek_id");
    // Moves the list without taking the focus, as the navigator does.
    next_ = new QToolButton(window_.get());
    next_->setFocusPolicy(Qt::NoFocus);
    apteka::ui::connectGuarded(next_, &QToolButton::clicked, next_,
                               [] { DataModule2->tabLekar.Next(); });
    auto* layout = new QVBoxLayout(window_.get());
    for (QWidget* w : std::initializer_list<QWidget*>{before_, balance_, shelf_, price_,
                                                      editablePrice_, medicineNumber_, next_})
        layout->addWidget(w);
    window_->show();
    window_->activateWindow();
    // Focus is given only in an active window; without this wait the focus checks would depend on
    // timing.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void tst_DBEdit::cleanup() {
    // The handler may hold references to locals of the test that just ended, so it goes before
    // anything here can open another box.
    dialogs_->onBox = nullptr;
    // The controls point into DataModule2, so the window is destroyed first and the data module
    // after it.
    window_.reset();
    delete DataModule2;
    DataModule2 = nullptr;
    dialogs_.reset();
    fixture_.reset();
}

// The window owns the new box. Its object name is the key by which the data-driven tests find it
// again with findChild().
DBEdit* tst_DBEdit::addEdit(const char* name, apteka::dataset::DataSource* source,
                            const char* field, bool readOnly) {
    auto* edit = new DBEdit(window_.get());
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

// Walks from the first record and stops at the last one, so an unknown name ends the loop and
// fails the comparison below. That failure leaves only this helper; the calling test runs on.
void tst_DBEdit::moveTo(const QString& name) {
    Table& lekar = DataModule2->tabLekar;
    lekar.First();
    while (DataModule2->tabLekarNazvan1->AsString() != name && !lekar.IsLast())
        lekar.Next();
    QCOMPARE(DataModule2->tabLekarNazvan1->AsString(), name);
}

// Covers both reasons for an empty control: first the tables are closed, later Парацетамол has no
// stock record. The stop at Аспирин in between proves that the controls do show values when there
// is a record.
void tst_DBEdit::closedOrWithoutRecordShowsNothing() {
    QCOMPARE(shelf_->text(), QString());
    QCOMPARE(medicineNumber_->text(), QString());
    openTables();
    moveTo("Аспирин");
    QCOMPARE(shelf_->text(), QStringLiteral("А-1"));
    QCOMPARE(medicineNumber_->text(), QStringLiteral("1"));
    moveTo("Парацетамол");
    QCOMPARE(balance_->text(), QString());
    QCOMPARE(shelf_->text(), QString());
    QCOMPARE(medicineNumber_->text(), QString());
}

void tst_DBEdit::focusedEditableShowsEditText_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("focused");
    // Both boxes show "$25.00" without the focus. With it, the editable one changes to the plain
    // number and the read-only one keeps the formatted text.
    QTest::newRow("editable") << "editablePrice"
                              << "25";
    QTest::newRow("read-only") << "price"
                               << "$25.00";
}

void tst_DBEdit::focusedEditableShowsEditText() {
    QFETCH(QString, edit);
    QFETCH(QString, focused);
    openTables();
    auto* box = window_->findChild<DBEdit*>(edit);
    QCOMPARE(box->text(), QStringLiteral("$25.00"));
    box->setFocus();
    QCOMPARE(box->text(), focused);
    // Nothing was typed, so leaving must bring the formatted text back.
    before_->setFocus();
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
    // This box can be edited; here the character itself is refused, because the balance takes
    // numbers.
    QTest::newRow("letter into the balance") << "balance" << true << int(Qt::Key_A) << 0;
}

void tst_DBEdit::refusedKeysChangeNothing() {
    QFETCH(QString, edit);
    QFETCH(bool, open);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    if (open)
        openTables();
    // With an empty clipboard the paste rows would pass even if the paste were let through.
    QApplication::clipboard()->setText(QStringLiteral("7"));
    auto* box = window_->findChild<DBEdit*>(edit);
    box->setFocus();
    // With the cursor behind the text, a Backspace that got through would remove a character and
    // show up in the comparison.
    box->end(false);
    const QString shown = box->text();
    QTest::keyClick(box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(dialogs_->beeps, 1);
    QCOMPARE(box->text(), shown);
    // A refused key must not start an edit either, so both tables have to stay in the state they
    // were in before it.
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
    // QLineEdit disables Paste when the clipboard is empty, so text is needed for the refusal to
    // come from the box's own state.
    QApplication::clipboard()->setText(QStringLiteral("7"));
    auto* box = window_->findChild<DBEdit*>(edit);
    box->setFocus();
    const QString shown = box->text();
    QVERIFY(!chooseFromContextMenu(box, QStringLiteral("Paste")));
    QCOMPARE(box->text(), shown);
}

void tst_DBEdit::pasteFromTheContextMenuIsWritten() {
    openTables();
    QApplication::clipboard()->setText(QStringLiteral("Полка 7"));
    shelf_->setFocus();
    shelf_->selectAll();
    QVERIFY(chooseFromContextMenu(shelf_, QStringLiteral("Paste")));
    QCOMPARE(shelf_->text(), QStringLiteral("Полка 7"));
    // A paste from the menu sends the box no key press, yet it must put the table into Edit just
    // as typing does.
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Edit);
    before_->setFocus();
    QCOMPARE(DataModule2->tabSkladStellaj->AsString(), QStringLiteral("Полка 7"));
    QCOMPARE(shelf_->text(), QStringLiteral("Полка 7"));
}

void tst_DBEdit::tabbingInSelectsTheText() {
    openTables();
    before_->setFocus();
    QTest::keyClick(before_, Qt::Key_Tab);
    QVERIFY(balance_->hasFocus());
    // The selection is what makes "40" replace "20". Typed beside the old text it would give a
    // number such as 2040, above the field's limit of 1000.
    QCOMPARE(balance_->selectedText(), QStringLiteral("20"));
    QTest::keyClicks(balance_, "40");
    QTest::keyClick(balance_, Qt::Key_Tab);
    QCOMPARE(DataModule2->tabSkladOstatok->AsInteger(), 40);
    QVERIFY(dialogs_->errors().isEmpty());
}

void tst_DBEdit::escapeRestoresTheText() {
    openTables();
    shelf_->setFocus();
    shelf_->end(false);
    QTest::keyClicks(shelf_, "9");
    QCOMPARE(shelf_->text(), QStringLiteral("А-19"));
    // Escape puts back the field's text and selects it; leaving the box afterwards must not write
    // the dropped "А-19".
    QTest::keyClick(shelf_, Qt::Key_Escape);
    QCOMPARE(shelf_->text(), QStringLiteral("А-1"));
    QCOMPARE(shelf_->selectedText(), QStringLiteral("А-1"));
    before_->setFocus();
    QCOMPARE(DataModule2->tabSkladStellaj->AsString(), QStringLiteral("А-1"));
}

void tst_DBEdit::shelfTakesAtMostItsSize() {
    openTables();
    shelf_->setFocus();
    // The old text is selected so that it does not count towards the limit: of the 24 digits
    // typed, the first 20 stay.
    shelf_->selectAll();
    QTest::keyClicks(shelf_, "123456789012345678901234");
    QCOMPARE(shelf_->text(), QStringLiteral("12345678901234567890"));
    before_->setFocus();
    QCOMPARE(DataModule2->tabSkladStellaj->AsString(), QStringLiteral("12345678901234567890"));
}

void tst_DBEdit::anotherWindowTakingTheFocusIsNotLeaving() {
    openTables();
    balance_->setFocus();
    balance_->selectAll();
    // 2000 lies outside the allowed 0 to 1000, so treating the switch to another window as leaving
    // the box would report an error at once.
    QTest::keyClicks(balance_, "2000");
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(dialogs_->boxes.isEmpty());
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(balance_->hasFocus());
    QCOMPARE(balance_->text(), QStringLiteral("2000"));
    // A real box takes the focus while it is open; that reports nothing more.
    dialogs_->onBox = [&](const RecordingDialogs::Box&) {
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    };
    // The button takes no focus, so it is the move of the medicines table that forces the pending
    // balance to be checked. Exactly one error may result, although the handler above switches
    // windows while the box is open.
    QTest::mouseClick(next_, Qt::LeftButton);
    QCOMPARE(dialogs_->errors(),
             QStringList("2000 is not a valid value for field 'Ostatok'. The allowed range is 0 "
                         "to 1000."));
    // Polls because the focus may come back only after further events are processed.
    QTRY_VERIFY(balance_->hasFocus());
    QCOMPARE(balance_->selectedText(), QStringLiteral("2000"));
}

// Supplies main() with a QApplication. The include after it brings in the moc code that a Q_OBJECT
// class defined in a .cpp file needs.
QTEST_MAIN(tst_DBEdit)
#include "tst_dbedit.moc"
