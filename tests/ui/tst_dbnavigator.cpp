/*
 * Drives a DBNavigator with simulated mouse clicks against a real table object and checks which
 * buttons are enabled, what they do to the table and which boxes appear. Before each test function
 * or data row, init() builds a fixture, a dialog recorder, a data module and a navigator bound to
 * the module's dsLekar; cleanup() takes them down in reverse. Tests add records through the
 * fixture, open the table, click buttons by object name, then compare the table's state, the
 * fixture's rows and the recorded boxes.
 */
#include "data/Unit2.h"
#include "data/schema/StandardTables.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/controls/DBNavigator.h"

#include <QDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace apteka;
using apteka::dataset::Table;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;
using apteka::ui::DBNavigator;

namespace {

// Object names in bar order. The position matters: buttonsInOrderWithHints() matches entry i with
// Button(i), and enabledButtons() reports in this order.
const QStringList kNames{"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                         "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};

// Adds records priced 10, 20, 30 and so on, with the second and third values left null. There are
// three names, so count must not exceed 3.
void addMedicines(TableFixture& fixture, int count) {
    const QStringList names{"Аспирин", "Валидол", "Корвалол"};
    for (int i = 0; i < count; ++i)
        fixture.addMedicine({names[i], QVariant(), QVariant(), 10.0 * (i + 1), i + 1, 1});
}

} // namespace

class tst_DBNavigator : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each test function and, for data-driven tests,
    // around each data row, so no records, boxes or table state carry over.
    void init();
    void cleanup();

    void buttonsInOrderWithHints();
    void buttonsShareTheBar();
    void allDisabledWhileClosed();
    void enabledFollowsTheTable_data();
    void enabledFollowsTheTable();
    void buttonsActOnTheTable_data();
    void buttonsActOnTheTable();
    void postAndCancelFinishAnEdit();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void errorsGoToTheErrorBox();
    void heldButtonStopsRepeatingOnAnError();

private:
    QToolButton* button(const QString& name) const;
    QStringList enabledButtons() const;
    void click(const QString& name);
    Table& lekar() { return module_->tabLekar; }

    // Declared in creation order, so that even without cleanup() the members would be destroyed in
    // reverse, the navigator before the module it points into.
    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<RecordingDialogs> boxes_;
    std::unique_ptr<TDataModule2> module_;
    std::unique_ptr<DBNavigator> navigator_;
};

void tst_DBNavigator::init() {
    fixture_ = std::make_unique<TableFixture>();
    boxes_ = std::make_unique<RecordingDialogs>();
    module_ = std::make_unique<TDataModule2>();
    navigator_ = std::make_unique<DBNavigator>();
    navigator_->setObjectName(QStringLiteral("DBNavigator2"));
    navigator_->setDataSource(&module_->dsLekar);
    // Ten buttons of 77 pixels fill 770, the figures buttonsShareTheBar() expects.
    navigator_->resize(770, 25);
    navigator_->show();
    // Clicks and geometry need a window that is really on screen, so the test does not start until
    // it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(navigator_.get()));
}

void tst_DBNavigator::cleanup() {
    // The navigator goes first because it was given a pointer to dsLekar, which belongs to the
    // module.
    navigator_.reset();
    module_.reset();
    boxes_.reset();
    fixture_.reset();
}

QToolButton* tst_DBNavigator::button(const QString& name) const {
    return navigator_->findChild<QToolButton*>(name);
}

// The result follows kNames, and list comparison is sensitive to order, so expected lists must be
// written in bar order too.
QStringList tst_DBNavigator::enabledButtons() const {
    QStringList result;
    for (const QString& name : kNames)
        if (button(name)->isEnabled())
            result << name;
    return result;
}

void tst_DBNavigator::click(const QString& name) {
    QToolButton* target = button(name);
    // A failed check returns from this helper only; the test is marked as failed, but the caller
    // goes on to its next statement.
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
}

void tst_DBNavigator::buttonsInOrderWithHints() {
    const QStringList hints{"Первая запись",        "Предыдущая запись",
                            "Следующая запись",     "Последняя запись",
                            "Вставить запись",      "Удалить запись",
                            "Редактировать запись", "Сохранить исправления",
                            "Отменить исправления", "Обновить данные (из БД)"};
    for (int i = 0; i < DBNavigator::kButtonCount; ++i) {
        QToolButton* b = navigator_->button(DBNavigator::Button(i));
        QCOMPARE(b->objectName(), kNames[i]);
        QCOMPARE(b->toolTip(), hints[i]);
        QVERIFY(!b->icon().isNull());
        // Only the two single-step buttons repeat while held: first after 400 ms, then every 100
        // ms.
        const bool repeats = kNames[i] == "nbPrior" || kNames[i] == "nbNext";
        QCOMPARE(b->autoRepeat(), repeats);
        if (repeats) {
            QCOMPARE(b->autoRepeatDelay(), 400);
            QCOMPARE(b->autoRepeatInterval(), 100);
        }
    }
}

void tst_DBNavigator::buttonsShareTheBar() {
    int left = 0;
    for (int i = 0; i < DBNavigator::kButtonCount; ++i) {
        const QRect geometry = navigator_->button(DBNavigator::Button(i))->geometry();
        QCOMPARE(geometry, QRect(left, 0, 77, 25));
        // QRect::right() is the last pixel inside the rectangle, left + width - 1, so one more
        // gives the next button's left edge: 0, 77, 154 and so on. A gap or an overlap would fail
        // the comparison.
        left = geometry.right() + 1;
    }
}

// Checks both directions, since buttons have to go dark again on Close() and not just start out
// dark.
void tst_DBNavigator::allDisabledWhileClosed() {
    QCOMPARE(enabledButtons(), QStringList());
    addMedicines(*fixture_, 3);
    lekar().Open();
    QVERIFY(!enabledButtons().isEmpty());
    lekar().Close();
    QCOMPARE(enabledButtons(), QStringList());
}

void tst_DBNavigator::enabledFollowsTheTable_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QStringList>("enabled");
    // What a writable table with records offers while browsing, whichever record is current. The
    // navigation buttons are put in front to keep bar order.
    const QStringList browseCommands{"nbInsert", "nbDelete", "nbEdit", "nbRefresh"};
    QTest::newRow("on the first record")
        << 3 << false << "first" << QStringList{"nbNext", "nbLast"} + browseCommands;
    QTest::newRow("in the middle")
        << 3 << false << "middle"
        << QStringList{"nbFirst", "nbPrior", "nbNext", "nbLast"} + browseCommands;
    QTest::newRow("on the last record")
        << 3 << false << "last" << QStringList{"nbFirst", "nbPrior"} + browseCommands;
    // Editing starts on record 1, so nbFirst and nbPrior stay disabled. nbEdit gives way to nbPost
    // and nbCancel.
    QTest::newRow("editing") << 3 << false << "edit"
                             << QStringList{"nbNext", "nbLast",   "nbInsert", "nbDelete",
                                            "nbPost", "nbCancel", "nbRefresh"};
    QTest::newRow("inserting into an empty table")
        << 0 << false << "insert" << QStringList{"nbInsert", "nbPost", "nbCancel", "nbRefresh"};
    // Without records there is nothing to delete, yet nbEdit stays enabled.
    QTest::newRow("empty") << 0 << false << "first"
                           << QStringList{"nbInsert", "nbEdit", "nbRefresh"};
    // A read-only table leaves just the four navigation buttons; even nbRefresh is disabled.
    QTest::newRow("read-only") << 3 << true << "middle"
                               << QStringList{"nbFirst", "nbPrior", "nbNext", "nbLast"};
}

void tst_DBNavigator::enabledFollowsTheTable() {
    QFETCH(int, records);
    QFETCH(bool, readOnly);
    QFETCH(QString, situation);
    QFETCH(QStringList, enabled);
    addMedicines(*fixture_, records);
    lekar().ReadOnly = readOnly;
    lekar().Open();
    // "first" has no branch: the table stays where Open() put it, which also serves the row with
    // no records. With three records, one Next() from the first is the middle.
    if (situation == "middle")
        lekar().Next();
    else if (situation == "last")
        lekar().Last();
    else if (situation == "edit")
        lekar().Edit();
    else if (situation == "insert")
        lekar().Insert();
    QCOMPARE(enabledButtons(), enabled);
}

void tst_DBNavigator::buttonsActOnTheTable_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<int>("state");
    const int browse = int(Table::State::Browse);
    QTest::newRow("next") << QStringList{"nbNext"} << 2 << browse;
    QTest::newRow("last") << QStringList{"nbLast"} << 3 << browse;
    // With three records, nbLast goes to 3 and nbPrior back to 2.
    QTest::newRow("prior") << QStringList{"nbLast", "nbPrior"} << 2 << browse;
    QTest::newRow("first") << QStringList{"nbLast", "nbFirst"} << 1 << browse;
    QTest::newRow("edit") << QStringList{"nbNext", "nbEdit"} << 2 << int(Table::State::Edit);
    // A record being inserted has no number yet, so RecNo() gives -1.
    QTest::newRow("insert") << QStringList{"nbNext", "nbInsert"} << -1 << int(Table::State::Insert);
    // Cancelling returns to record 2, where the insert began, and not to the first record.
    QTest::newRow("cancel an insert")
        << QStringList{"nbNext", "nbInsert", "nbCancel"} << 2 << browse;
}

void tst_DBNavigator::buttonsActOnTheTable() {
    QFETCH(QStringList, clicks);
    QFETCH(int, recNo);
    QFETCH(int, state);
    addMedicines(*fixture_, 3);
    lekar().Open();
    for (const QString& name : clicks)
        click(name);
    QCOMPARE(lekar().RecNo(), recNo);
    QCOMPARE(int(lekar().state()), state);
    // None of these click sequences may raise a box, neither an error nor a question.
    QCOMPARE(boxes_->boxes.size(), 0);
}

void tst_DBNavigator::postAndCancelFinishAnEdit() {
    addMedicines(*fixture_, 3);
    lekar().Open();
    click("nbEdit");
    // The first record's price is 10, so 99 can be told apart from the stored value: it must
    // vanish after nbCancel and reach the fixture's rows after nbPost.
    module_->tabLekarCena->SetAsFloat(99);
    click("nbCancel");
    QCOMPARE(module_->tabLekarCena->AsFloat(), 10.0);
    click("nbEdit");
    module_->tabLekarCena->SetAsFloat(99);
    click("nbPost");
    QCOMPARE(lekar().state(), Table::State::Browse);
    // Index 3 is the price, the fourth value passed to addMedicine().
    QCOMPARE(fixture_->rows(schema::medicinesFileName())[0][3].toDouble(), 99.0);

    // Refresh reads what another program wrote meanwhile.
    fixture_->addMedicine({"Цитрамон", QVariant(), QVariant(), 5.0, 9, 1});
    click("nbRefresh");
    QCOMPARE(lekar().RecordCount(), 4);
}

void tst_DBNavigator::deleteAsksFirst_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("OK") << true << 2;
    QTest::newRow("Cancel") << false << 3;
}

// The question must be asked exactly once whatever the answer. OK leaves 3 - 1 = 2 records, Cancel
// leaves 3, and both the fixture's rows and the open table must agree.
void tst_DBNavigator::deleteAsksFirst() {
    QFETCH(bool, answer);
    QFETCH(int, left);
    addMedicines(*fixture_, 3);
    lekar().Open();
    boxes_->confirmAnswer = answer;
    click("nbDelete");
    QCOMPARE(boxes_->texts(RecordingDialogs::Kind::ConfirmDelete),
             QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(int(fixture_->rows(schema::medicinesFileName()).size()), left);
    QCOMPARE(lekar().RecordCount(), left);
}

void tst_DBNavigator::errorsGoToTheErrorBox() {
    addMedicines(*fixture_, 3);
    lekar().Open();
    click("nbInsert");
    // The new record has no price, so posting fails. The table must stay in Insert, so that the
    // entry can still be completed or cancelled.
    click("nbPost");
    QCOMPARE(boxes_->errors(), QStringList{QStringLiteral("Field 'Цена' must have a value.")});
    QCOMPARE(lekar().state(), Table::State::Insert);
    // The insert began on the first record, hence nbNext and nbLast are enabled but nbFirst and
    // nbPrior are not.
    QCOMPARE(enabledButtons(), QStringList({"nbNext", "nbLast", "nbInsert", "nbDelete", "nbPost",
                                            "nbCancel", "nbRefresh"}));
}

void tst_DBNavigator::heldButtonStopsRepeatingOnAnError() {
    addMedicines(*fixture_, 3);
    lekar().Open();
    click("nbInsert");
    // A name without a price: leaving the record has to post it, and that fails.
    module_->tabLekarNazvan1->SetAsString(QStringLiteral("Новое"));
    QToolButton* next = button("nbNext");
    QVERIFY(next->isEnabled());
    // Each repeat behind an open error box would open another one.
    QList<bool> heldWhileShown;
    // Runs when a box is reported, so it captures whether the button still counts as pressed at
    // that moment. It must already be up.
    boxes_->onBox = [&](const RecordingDialogs::Box&) { heldWhileShown << next->isDown(); };
    QTest::mousePress(next, Qt::LeftButton);
    // The button is only pressed here, and its first repeat comes after 400 ms, so the error is
    // waited for rather than checked at once.
    QTRY_COMPARE(boxes_->errors().size(), 1);
    QCOMPARE(heldWhileShown, QList<bool>{false});
    QTest::mouseRelease(next, Qt::LeftButton);
    // Letting go must not count as another click: there is still one error.
    QCOMPARE(boxes_->errors(), QStringList{QStringLiteral("Field 'Цена' must have a value.")});
    QCOMPARE(lekar().state(), Table::State::Insert);
}

QTEST_MAIN(tst_DBNavigator)
#include "tst_dbnavigator.moc"
