// The stock card window over the main window: bookings made through the main window show as
// its lines, a reversal through its button books on the list, and it opens by the window's
// shortcut and the menus of the list and the detail panel. On both engines.
#include "data/Unit2.h"
#include "data/dataset/DataLink.h"
#include "tests/support/FormControl.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/card/StockCard.h"
#include "ui/card/StockCardModel.h"
#include "ui/controls/DBGrid.h"
#include "ui/main/Unit1.h"

#include <QAbstractItemModelTester>
#include <QtTest>
#include <QtWidgets>

#include <ctime>

using apteka::dataset::JournalEntry;
using apteka::test::RawConnection;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;
using apteka::ui::StockCard;
using apteka::ui::StockCardModel;
using Column = apteka::print::CardColumn;

namespace {

// Four medicines with stock, one without.
void fillStoreRoom(TableFixture& fixture) {
    fixture.addCategory({1, "Анальгетики"});
    fixture.addMedicine({"Цитрамон", "таблетки", "", 25.0, 1, 1});
    fixture.addMedicine({"Аскорбиновая кислота", "драже", "", 100.0, 2, 1});
    fixture.addMedicine({"Парацетамол", "таблетки", "", 30.0, 3, 1});
    fixture.addMedicine({"Ношпа", "таблетки", "", 150.0, 4, 1});
    fixture.addMedicine({"Валидол", "таблетки", "", 12.5, 5, 1});
    fixture.addStock({10, "А-1", 1});
    fixture.addStock({20, "Б-2", 2});
    fixture.addStock({0, "В-3", 4});
    fixture.addStock({500, "Г-4", 5});
}

// The local time of the tests: five hours east of UTC, so that a time shown in UTC is wrong.
constexpr int kLocalOffset = 5 * 3600;

const QString kNoMedicine = QStringLiteral("Откройте список и выберите в нём лекарство.");

void typeIntoFocus(const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
}

void noMessage(const QString&) {}

} // namespace

class tst_StockCard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bookingsShowAsLines();
    void storedBookingIsToldAsStoredWhenTheListCannotBeRead();
    void reversalTakesBackTheLastEntry_data();
    void reversalTakesBackTheLastEntry();
    void balanceChangedOutsideIsMarked();
    void refusedReversalChangesNothing_data();
    void refusedReversalChangesNothing();
    void periodNarrowsTheLines();
    void userShowsTheRoleWhenItDiffers_data();
    void userShowsTheRoleWhenItDiffers();

    void shortcutOpensTheCardWhereverTheFocusIs_data();
    void shortcutOpensTheCardWhereverTheFocusIs();
    void menusOpenTheCard_data();
    void menusOpenTheCard();
    void noCardWithoutACurrentMedicine_data();
    void noCardWithoutACurrentMedicine();
    void closedCardGoes();
    void printOpensThePreview_data();
    void printOpensThePreview();

private:
    template <class T> T* control(QWidget* window, const char* name) {
        return formControl<T>(window, name);
    }
    void open() { QTest::mouseClick(control<QPushButton>(form_, "btnOpen2"), Qt::LeftButton); }
    void moveTo(const QString& name);
    void perform(bool receipt, const QString& quantity);
    // Another program changes the stock record of Lek_id 1.
    void changeBalanceOutside(const QString& assignment);
    StockCard* openCard();
    StockCard* card() { return form_->findChild<StockCard*>(); }
    // Each line as number, operation, quantity, before and after.
    QStringList lines();
    QString cell(int row, Column column);
    // Opening and closing balance, received and issued.
    QStringList totals();
    void reverse() { QTest::mouseClick(control<QPushButton>(card(), "btnStorno"), Qt::LeftButton); }
    bool canReverse() { return control<QPushButton>(card(), "btnStorno")->isEnabled(); }
    int storedBalance() { return fixture_->rows("sklad.db").at(0).at(0).toInt(); }
    int balanceShown() { return DataModule2->tabLekarOstat->AsInteger(); }

    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    TForm1* form_ = nullptr;
};

void tst_StockCard::initTestCase() {
    qputenv("TZ", "XYZ-5");
    tzset();
}

void tst_StockCard::init() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fixture_ = std::make_unique<TableFixture>();
    fillStoreRoom(*fixture_);
    dialogs_ = std::make_unique<RecordingDialogs>();
    DataModule2 = new TDataModule2;
    form_ = Form1 = new TForm1;
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_));
}

void tst_StockCard::cleanup() {
    delete form_;
    Form1 = form_ = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    dialogs_.reset();
    fixture_.reset();
}

void tst_StockCard::moveTo(const QString& name) {
    apteka::dataset::Table& lekar = DataModule2->tabLekar;
    lekar.First();
    while (DataModule2->tabLekarNazvan1->AsString() != name && !lekar.IsLast())
        lekar.Next();
    QCOMPARE(DataModule2->tabLekarNazvan1->AsString(), name);
}

void tst_StockCard::perform(bool receipt, const QString& quantity) {
    QTest::mouseClick(receipt ? control<QRadioButton>(form_, "rbPrixod")
                              : control<QRadioButton>(form_, "rbRasxod"),
                      Qt::LeftButton);
    auto* edit = control<QLineEdit>(form_, "edKolic");
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, quantity);
    QTest::mouseClick(control<QPushButton>(form_, "btnVipolnit"), Qt::LeftButton);
}

void tst_StockCard::changeBalanceOutside(const QString& assignment) {
    if (TableFixture::onServer()) {
        apteka::test::RawServer(fixture_->aliasTarget())
            .exec(QStringLiteral("UPDATE sklad SET \"Ostatok\" = %1 WHERE \"Lek_id\" = 1")
                      .arg(QString(assignment).replace("Ostatok", "\"Ostatok\"")));
        return;
    }
    QCOMPARE(
        RawConnection(fixture_->path("sklad.db"))
            .exec(QStringLiteral("UPDATE sklad SET Ostatok = %1 WHERE Lek_id = 1").arg(assignment)),
        SQLITE_OK);
}

StockCard* tst_StockCard::openCard() {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form_, Qt::Key_R,
                    Qt::ControlModifier);
    return card();
}

QString tst_StockCard::cell(int row, Column column) {
    const QAbstractItemModel* model = control<QTableView>(card(), "gridKartocka")->model();
    return model->index(row, int(column)).data().toString();
}

QStringList tst_StockCard::lines() {
    const QAbstractItemModel* model = control<QTableView>(card(), "gridKartocka")->model();
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (const Column column :
             {Column::Number, Column::Operation, Column::Quantity, Column::Before, Column::After})
            cells << cell(row, column);
        result << cells.join(" | ");
    }
    return result;
}

QStringList tst_StockCard::totals() {
    QStringList result;
    for (const char* name : {"lblNacalo", "lblKonec", "lblPrixod", "lblRasxod"})
        result << control<QLabel>(card(), name)->text();
    return result;
}

// The list taken away from under the window once the stock record is posted: reading it again
// after the booking fails.
class ListTakenAway : public apteka::dataset::DataLink {
public:
    explicit ListTakenAway(const TableFixture& fixture) : fixture_(fixture) {}
    void browseAfterUpdate() override {
        if (TableFixture::onServer())
            apteka::test::RawServer(fixture_.aliasTarget())
                .exec(QStringLiteral("ALTER TABLE lek_list RENAME TO lek_list_away"));
        else
            QFile::remove(fixture_.path("lek_list.DB"));
    }

private:
    const TableFixture& fixture_;
};

void tst_StockCard::storedBookingIsToldAsStoredWhenTheListCannotBeRead() {
    open();
    moveTo("Цитрамон");
    const int before = storedBalance();
    ListTakenAway away(*fixture_);
    DataModule2->tabSklad.AddLink(&away);
    perform(true, QStringLiteral("7"));
    DataModule2->tabSklad.RemoveLink(&away);
    QCOMPARE(dialogs_->errors().size(), 1);
    QVERIFY2(dialogs_->errors().front().startsWith(
                 QStringLiteral("Операция записана, но список не удалось прочитать заново: ")),
             qPrintable(dialogs_->errors().front()));
    QCOMPARE(storedBalance(), before + 7);
    QCOMPARE(fixture_->open("sklad.db")->journalEntries({}).size(), size_t(1));
}

void tst_StockCard::bookingsShowAsLines() {
    open();
    moveTo("Цитрамон");
    perform(true, "5");
    perform(false, "3");
    QVERIFY(openCard());
    QAbstractItemModelTester tester(control<QTableView>(card(), "gridKartocka")->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(card()->windowTitle(), QStringLiteral("Карточка товара: Цитрамон (Lek_id 1)"));
    QCOMPARE(control<QLabel>(card(), "lblNazvan")->text(), QStringLiteral("Цитрамон (Lek_id 1)"));
    QCOMPARE(lines(), QStringList({"1 | Приход | +5 | 10 | 15", "2 | Расход | -3 | 15 | 12"}));
    QCOMPARE(totals(), QStringList({"10", "12", "+5", "-3"}));
    const apteka::dataset::Journal journal = DataModule2->StockCard(1, {}, {});
    QCOMPARE(journal.size(), size_t(2));
    QCOMPARE(cell(0, Column::Time),
             journal[0].time.toUTC().addSecs(kLocalOffset).toString("dd.MM.yyyy HH:mm:ss"));
    QVERIFY2(cell(0, Column::User).startsWith(journal[0].user), qPrintable(cell(0, Column::User)));
    QVERIFY(!journal[0].user.isEmpty());
    QCOMPARE(cell(0, Column::Workstation), QSysInfo::machineHostName());
    QVERIFY(canReverse());
    QVERIFY(dialogs_->boxes.isEmpty());
}

void tst_StockCard::reversalTakesBackTheLastEntry_data() {
    QTest::addColumn<QString>("medicine");
    QTest::addColumn<QStringList>("bookings");
    QTest::addColumn<QString>("reversal");
    QTest::addColumn<int>("balance");
    QTest::addColumn<QStringList>("totals");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("an issue") << "Цитрамон" << QStringList({"+5", "-3"})
                              << "3 | Сторно записи 2 | +3 | 12 | 15" << 15
                              << QStringList({"10", "15", "+8", "-3"}) << QStringList();
    QTest::newRow("a receipt") << "Цитрамон" << QStringList({"+5"})
                               << "2 | Сторно записи 1 | -5 | 15 | 10" << 10
                               << QStringList({"10", "10", "+5", "-5"}) << QStringList();
    QTest::newRow("a receipt, down to nothing")
        << "Ношпа" << QStringList({"+4"}) << "2 | Сторно записи 1 | -4 | 4 | 0" << 0
        << QStringList({"0", "0", "+4", "-4"}) << QStringList("После операции остаток = 0 !");
}

void tst_StockCard::reversalTakesBackTheLastEntry() {
    QFETCH(QString, medicine);
    QFETCH(QStringList, bookings);
    QFETCH(QString, reversal);
    QFETCH(int, balance);
    QFETCH(QStringList, totals);
    QFETCH(QStringList, messages);
    open();
    moveTo(medicine);
    for (const QString& booking : bookings)
        perform(booking.startsWith('+'), booking.mid(1));
    QVERIFY(openCard());
    const QStringList before = lines();
    reverse();
    QCOMPARE(dialogs_->errors(), QStringList());
    QCOMPARE(dialogs_->messages(), messages);
    QCOMPARE(lines(), before + QStringList(reversal));
    QCOMPARE(this->totals(), totals);
    // A reversal is not taken back in its turn.
    QVERIFY(!canReverse());
    // The list was read again on the same medicine.
    QCOMPARE(DataModule2->tabLekarNazvan1->AsString(), medicine);
    QCOMPARE(balanceShown(), balance);
    QCOMPARE(DataModule2->tabSkladOstatok->AsInteger(), balance);
}

void tst_StockCard::balanceChangedOutsideIsMarked() {
    open();
    moveTo("Цитрамон");
    perform(true, "5");
    changeBalanceOutside("Ostatok + 50");
    perform(false, "3");
    changeBalanceOutside("Ostatok - 2");
    perform(true, "1");
    QVERIFY(openCard());
    QCOMPARE(
        lines(),
        QStringList({"1 | Приход | +5 | 10 | 15", " | изменено вне программы: +50 |  | 15 | 65",
                     "2 | Расход | -3 | 65 | 62", " | изменено вне программы: -2 |  | 62 | 60",
                     "3 | Приход | +1 | 60 | 61"}));
    // What the program booked; the marks explain the rest of the difference.
    QCOMPARE(totals(), QStringList({"10", "61", "+6", "-3"}));
    const QAbstractItemModel* model = control<QTableView>(card(), "gridKartocka")->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, int(Column::Operation));
        const bool mark = row == 1 || row == 3;
        QCOMPARE(index.data(Qt::FontRole).value<QFont>().italic(), mark);
        QCOMPARE(index.data(Qt::ForegroundRole).isValid(), mark);
    }
}

void tst_StockCard::refusedReversalChangesNothing_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("canReverse");
    QTest::addColumn<int>("balance");
    const QStringList notLast("Сторно невозможно: после записи 1 в карточке товара есть другие "
                              "записи.");
    const QString receipt = "1 | Приход | +5 | 10 | 15";
    QTest::newRow("another workstation booked since")
        << "booking" << notLast << QStringList()
        << QStringList({receipt, "2 | Приход | +1 | 15 | 16"}) << true << 16;
    QTest::newRow("another workstation took it back")
        << "reversal" << notLast << QStringList()
        << QStringList({receipt, "2 | Сторно записи 1 | -5 | 15 | 10"}) << false << 10;
    QTest::newRow("the balance no longer holds it")
        << "outside" << QStringList() << QStringList("На складе нет такого количества !")
        << QStringList(receipt) << true << 2;
}

void tst_StockCard::refusedReversalChangesNothing() {
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, lines);
    QFETCH(bool, canReverse);
    QFETCH(int, balance);
    open();
    moveTo("Цитрамон");
    perform(true, "5");
    QVERIFY(openCard());
    if (meanwhile == "outside") {
        changeBalanceOutside("2");
    } else {
        TDataModule2 desk;
        desk.tabLekar.Open();
        desk.tabKategor.Open();
        desk.tabSklad.Open();
        while (desk.tabLekarLek_id->AsInteger() != 1)
            desk.tabLekar.Next();
        if (meanwhile == "booking")
            desk.BookStock(TDataModule2::Booking::Receipt, 1, noMessage);
        else
            desk.ReverseEntry(desk.StockCard(1, {}, {}).back(), noMessage);
    }
    reverse();
    QCOMPARE(dialogs_->errors(), errors);
    QCOMPARE(dialogs_->messages(), messages);
    // The card shows what is stored now.
    QCOMPARE(this->lines(), lines);
    QCOMPARE(this->canReverse(), canReverse);
    QCOMPARE(storedBalance(), balance);
}

void tst_StockCard::periodNarrowsTheLines() {
    open();
    moveTo("Цитрамон");
    perform(true, "5");
    QVERIFY(openCard());
    auto* whole = control<QCheckBox>(card(), "cbVesJurnal");
    auto* from = control<QDateEdit>(card(), "edS");
    auto* to = control<QDateEdit>(card(), "edPo");
    const QStringList all("1 | Приход | +5 | 10 | 15");
    QVERIFY(whole->isChecked());
    QVERIFY(!from->isEnabled());
    QVERIFY(!to->isEnabled());
    QTest::mouseClick(whole, Qt::LeftButton);
    QVERIFY(from->isEnabled());
    QVERIFY(to->isEnabled());
    // This month, up to today: the booking is in it.
    QCOMPARE(lines(), all);
    QCOMPARE(to->date(), QDate::currentDate());
    struct Step {
        QDateEdit* edit;
        Qt::Key key;
        QStringList lines;
        QStringList totals;
    };
    // A period without entries stands at the current balance.
    const QStringList empty({"15", "15", "0", "0"});
    for (const Step& step :
         {Step{to, Qt::Key_Down, {}, empty}, Step{to, Qt::Key_Up, all, {"10", "15", "+5", "0"}},
          Step{from, Qt::Key_Up, {}, empty}}) {
        step.edit->setFocus();
        step.edit->setCurrentSection(QDateTimeEdit::YearSection);
        QTest::keyClick(step.edit, step.key);
        QCOMPARE(lines(), step.lines);
        QCOMPARE(totals(), step.totals);
    }
    QTest::mouseClick(whole, Qt::LeftButton);
    QCOMPARE(lines(), all);
    QVERIFY(dialogs_->boxes.isEmpty());
}

void tst_StockCard::userShowsTheRoleWhenItDiffers_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("shown");
    QTest::newRow("table files keep no role") << ""
                                              << "ivanova";
    QTest::newRow("the server's role is the login") << "ivanova"
                                                    << "ivanova";
    QTest::newRow("another role") << "apteka_clerk"
                                  << "ivanova (apteka_clerk)";
}

void tst_StockCard::userShowsTheRoleWhenItDiffers() {
    QFETCH(QString, role);
    QFETCH(QString, shown);
    JournalEntry entry;
    entry.user = QStringLiteral("ivanova");
    entry.role = role;
    StockCardModel model;
    model.setLines(apteka::print::cardLines(std::vector{entry}));
    QCOMPARE(model.index(0, int(Column::User)).data().toString(), shown);
}

void tst_StockCard::shortcutOpensTheCardWhereverTheFocusIs_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("the list") << "DBGrid2";
    QTest::newRow("the balance") << "DBEdit1";
    QTest::newRow("the quantity") << "edKolic";
    QTest::newRow("the sort box") << "cbSort";
}

void tst_StockCard::shortcutOpensTheCardWhereverTheFocusIs() {
    QFETCH(QString, focus);
    open();
    moveTo("Валидол");
    QWidget* widget = control<QWidget>(form_, qPrintable(focus));
    widget->setFocus();
    QLineEdit* edit = qobject_cast<QComboBox*>(widget)
                          ? qobject_cast<QComboBox*>(widget)->lineEdit()
                          : qobject_cast<QLineEdit*>(widget);
    if (edit)
        edit->setCursorPosition(0);
    const QString text = edit ? edit->text() : QString();
    QVERIFY(openCard());
    QCOMPARE(card()->windowTitle(), QStringLiteral("Карточка товара: Валидол (Lek_id 5)"));
    QVERIFY(card()->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), card());
    // The key is no edit's: the text stays, and no stock edit began.
    if (edit)
        QCOMPARE(edit->text(), text);
    QCOMPARE(DataModule2->tabSklad.state(), apteka::dataset::Table::State::Browse);
    QVERIFY(dialogs_->boxes.isEmpty());
}

void tst_StockCard::menusOpenTheCard_data() {
    QTest::addColumn<bool>("list");
    QTest::addColumn<QString>("title");
    // A right click on a row makes it the current one first.
    QTest::newRow("a row of the list") << true << "Карточка товара: Парацетамол (Lek_id 3)";
    QTest::newRow("the detail panel") << false << "Карточка товара: Цитрамон (Lek_id 1)";
}

void tst_StockCard::menusOpenTheCard() {
    QFETCH(bool, list);
    QFETCH(QString, title);
    open();
    moveTo("Цитрамон");
    QWidget* target = nullptr;
    QPoint at;
    if (list) {
        auto* grid = control<apteka::ui::DBGrid>(form_, "DBGrid2");
        target = grid->viewport();
        int row = 0;
        while (grid->model()->index(row, 0).data().toString() != QStringLiteral("Парацетамол"))
            ++row;
        at = grid->visualRect(grid->model()->index(row, 0)).center();
        QTest::mouseClick(target, Qt::RightButton, Qt::NoModifier, at);
    } else {
        // The labels of the panel leave their menu to it.
        target = control<QLabel>(form_, "Label1");
        at = target->rect().center();
    }
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // Where the click was, not where the list's headers begin.
    QCOMPARE(menu->pos(), target->mapToGlobal(at));
    // The list's menu offers more than the card.
    const QList<QAction*> items = menu->actions();
    const auto found = std::find_if(items.begin(), items.end(), [](const QAction* action) {
        return action->text() == QStringLiteral("Карточка товара…");
    });
    QVERIFY(found != items.end());
    QAction* item = *found;
    QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    QVERIFY(card());
    QCOMPARE(card()->windowTitle(), title);
    QVERIFY(dialogs_->boxes.isEmpty());
}

void tst_StockCard::noCardWithoutACurrentMedicine_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("the list closed") << "closed";
    QTest::newRow("the list empty") << "empty";
    QTest::newRow("a new medicine being typed") << "new";
}

void tst_StockCard::noCardWithoutACurrentMedicine() {
    QFETCH(QString, state);
    if (state != "closed")
        open();
    if (state == "empty") {
        control<QLineEdit>(form_, "edCena")->setText("1");
        QTest::mouseClick(control<QCheckBox>(form_, "cbOstatok"), Qt::LeftButton);
        QVERIFY(DataModule2->tabLekar.IsEmpty());
    } else if (state == "new") {
        auto* grid = control<apteka::ui::DBGrid>(form_, "DBGrid2");
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        typeIntoFocus(QStringLiteral("Йод"));
    }
    QVERIFY(!openCard());
    QCOMPARE(dialogs_->messages(), QStringList(kNoMedicine));
    QCOMPARE(dialogs_->errors(), QStringList());
}

void tst_StockCard::closedCardGoes() {
    open();
    QPointer<StockCard> first = openCard();
    QVERIFY(first);
    QTest::mouseClick(control<QPushButton>(first, "btnZakrit"), Qt::LeftButton);
    QVERIFY(first->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(openCard());
    QTest::keyClick(card(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(form_->findChildren<StockCard*>().size(), 0);
}

void tst_StockCard::printOpensThePreview_data() {
    QTest::addColumn<bool>("button");
    QTest::addColumn<QString>("focus");
    QTest::newRow("the button") << true << "gridKartocka";
    QTest::newRow("Ctrl+P in the lines") << false << "gridKartocka";
    QTest::newRow("Ctrl+P in a date") << false << "edS";
}

// The preview is the card's, over the card, and closing it leaves the card as it was.
void tst_StockCard::printOpensThePreview() {
    QFETCH(bool, button);
    QFETCH(QString, focus);
    open();
    moveTo("Цитрамон");
    perform(true, "5");
    QVERIFY(openCard());
    QTest::mouseClick(control<QCheckBox>(card(), "cbVesJurnal"), Qt::LeftButton);
    auto* pechat = control<QPushButton>(card(), "btnPechat");
    QCOMPARE(pechat->text(), QStringLiteral("Печать…"));
    // Qt's print preview dialog, known by its class name: the tests link no print support.
    const auto previews = [] {
        QWidgetList found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QPrintPreviewDialog") && widget->isVisible())
                found << widget;
        return found;
    };
    QVERIFY(previews().isEmpty());
    if (button) {
        QTest::mouseClick(pechat, Qt::LeftButton);
    } else {
        // The card's window takes the keys: its own shortcut, not the list's.
        card()->activateWindow();
        QVERIFY(QTest::qWaitFor([this] { return QApplication::activeWindow() == card(); }));
        QWidget* target = control<QWidget>(card(), qPrintable(focus));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_P, Qt::ControlModifier);
    }
    QCOMPARE(previews().size(), 1);
    QWidget* preview = previews().constFirst();
    QCOMPARE(preview->parentWidget(), card());
    QCOMPARE(preview->windowTitle(), QStringLiteral("Карточка товара: Цитрамон (Lek_id 1)"));
    QCOMPARE(preview->windowModality(), Qt::WindowModal);
    QVERIFY(dialogs_->boxes.isEmpty());
    QPointer<QWidget> closed = preview;
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!closed);
    // The card stays, on the same lines.
    QVERIFY(card()->isVisible());
    QCOMPARE(lines(), QStringList("1 | Приход | +5 | 10 | 15"));
}

QTEST_MAIN(tst_StockCard)
#include "tst_stockcard.moc"
