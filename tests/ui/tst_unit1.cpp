#include "data/Unit2.h"
#include "data/schema/StandardTables.h"
#include "tests/support/FormControl.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/controls/DBChart.h"
#include "ui/controls/DBEdit.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/DBNavigator.h"
#include "ui/main/Unit1.h"

#include <QtTest>
#include <QtWidgets>

using apteka::dataset::Table;
using apteka::test::RawConnection;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;

namespace {

// Five medicines; names not in Lek_id order; one without stock, one priced exactly 100.
void fillStoreRoom(TableFixture& fixture) {
    fixture.addCategory({1, "Анальгетики"});
    fixture.addCategory({2, "Витамины"});
    // The last two numbers are the Lek_id and the category. By name the list runs Аскорбиновая
    // кислота, Валидол, Ношпа, Парацетамол, Цитрамон; by price it runs Валидол, Цитрамон,
    // Парацетамол, Аскорбиновая кислота, Ношпа. The stored order differs from both, so a test can
    // tell which order is in force.
    fixture.addMedicine({"Цитрамон", "таблетки", "", 25.0, 1, 1});
    fixture.addMedicine({"Аскорбиновая кислота", "драже", "", 100.0, 2, 2});
    fixture.addMedicine({"Парацетамол", "таблетки", "", 30.0, 3, 1});
    fixture.addMedicine({"Ношпа", "таблетки", "", 150.0, 4, 1});
    fixture.addMedicine({"Валидол", "таблетки", "", 12.5, 5, 1});
    // Balance, shelf and Lek_id. Tests read these rows back by index: row 0 is the stock of
    // Цитрамон, row 1 that of Аскорбиновая кислота. Парацетамол (3) has no record at all, which is
    // a different case from Ношпа (4) with a record of 0.
    fixture.addStock({10, "А-1", 1});
    fixture.addStock({20, "Б-2", 2});
    fixture.addStock({0, "В-3", 4});
    fixture.addStock({500, "Г-4", 5});
}

// Counts how often a table opens or closes.
struct OpenCloseCounter : apteka::dataset::DataLink {
    // Both directions count, so closing a table and opening it again adds 2.
    void activeChanged(bool) override { ++changes; }
    int changes = 0;
};

// Types text as a keyboard would, also letters QTest has no key codes for.
void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0 and the letter travels as the event's text, which is what a line edit
        // inserts. sendEvent delivers at once and does not take the event over, so it can live on
        // the stack and its effects are there when the call returns.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Types into whatever has the focus, key by key: the grid opens its cell editor at the first.
void typeIntoFocus(const QString& text) {
    // The focus is looked up again for each letter, because the first one can move it from the
    // grid to the cell editor; the rest of the text would otherwise still go to the grid.
    for (const QChar c : text)
        type(QApplication::focusWidget(), QString(c));
}

} // namespace

class tst_Unit1 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void startState();
    void tabOrder();
    void gridWidensWithTheWindow();
    void beforeOpenEverythingIsEmpty();
    void openShowsListDetailSortAndChart();
    void openWithMissingMedicinesTableIsSilent();
    void openWithoutNamedIndexLeavesSortEmpty();
    void pickingAnIndexSortsAndBeeps();
    void typingAnUnknownIndexEmptiesTheBox();
    void typingCompletesToAnIndex();
    void enterOrLeavingTheSortBoxChangesNothing();
    void backspaceAlwaysEmptiesTheSortBox_data();
    void backspaceAlwaysEmptiesTheSortBox();
    void completingToThePickedIndexIsNoChange();
    void closeKeepsCategoryAndEmptiesTheRest();
    void readOnlyPanelFieldsNeverEdit_data();
    void readOnlyPanelFieldsNeverEdit();
    void balanceEditRefusesLettersWithABeep();
    void balanceOutOfRangeKeepsTheFocus();
    void shelfIsPostedWhenTheListMoves();
    void postedBalanceReachesTheChartOnlyAtReopen();
    void postedNumberMovesItsBarWhereAFillingPutsIt_data();
    void postedNumberMovesItsBarWhereAFillingPutsIt();

    void stockOperation_data();
    void stockOperation();
    void receiptCreatesMissingStockRecord();
    void zeroBalanceMessageComesBeforeTheWrite();
    void stockOperationOnClosedTables();
    void invalidQuantityChangesNothing_data();
    void invalidQuantityChangesNothing();
    void typedBalanceIsTheStartingPoint();
    void receiptKeepsWhatAnotherProgramBooked();
    void failedBookingLeavesNothingPending_data();
    void failedBookingLeavesNothingPending();
    void newMedicineTakesNoStockOfADroppedOne();
    void shelfChangedElsewhereIsReadAgain();
    void filteredListRestoresThePosition();

    void priceFilterFollowsTheBoxKeystrokeByKeystroke();
    void priceFilterTextInvalidKeepsTheFilter();
    void priceFilterUsesTheLocaleSeparator();
    void priceFilterWhileClosedAppliesAtOpen();

    void closingWindowSavesShelfAndChangedMedicine();
    void closingWindowDropsUntouchedEdit();
    void closingWindowReportsAFailedMedicineAndGoesOn();
    void closingWindowReportsAFailedShelfAndGoesOn();
    void closingWindowShowsEachFailureOnce();

private:
    template <class T> T* control(const char* name) { return formControl<T>(form_, name); }
    void open() { QTest::mouseClick(control<QPushButton>("btnOpen2"), Qt::LeftButton); }
    void perform(bool receipt, const QString& quantity);
    QString medicine() { return DataModule2->tabLekarNazvan1->AsString(); }
    void moveTo(const QString& name);
    int balanceShown() { return DataModule2->tabLekarOstat->AsInteger(); }
    double chartHeightOf(int lekId);
    QStringList chartPoints();

    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    // The same window as the global Form1, owned by the test. A test that deletes it early must
    // set both pointers to null, or cleanup would delete it a second time.
    TForm1* form_ = nullptr;
};

// Runs before each test function and, where there is a data table, before each of its rows, so no
// test sees the bookings of another.
void tst_Unit1::init() {
    // Prices are shown and read by the default locale: "$100.00" and the decimal point in the
    // tests depend on it. Setting it here also undoes the Russian locale that one of the tests
    // leaves behind.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fixture_ = std::make_unique<TableFixture>();
    fillStoreRoom(*fixture_);
    // The recorder is there before the data module and the window, so startState can also tell
    // that building them brought up no box.
    dialogs_ = std::make_unique<RecordingDialogs>();
    DataModule2 = new TDataModule2;
    form_ = Form1 = new TForm1;
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_));
}

// The window goes first because its destruction still works on the tables: it closes them and
// drops or reports open edits. The data module has to be alive for that, and the recorder too, as
// it catches the messages. Deleting a null form_ does nothing, which covers the tests that have
// already closed the window.
void tst_Unit1::cleanup() {
    delete form_;
    Form1 = form_ = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    dialogs_.reset();
    fixture_.reset();
}

// Books the way a clerk does: choose the direction, replace the quantity, press the button. It
// checks nothing itself, so a test may pass quantities that are refused.
void tst_Unit1::perform(bool receipt, const QString& quantity) {
    QTest::mouseClick(receipt ? control<QRadioButton>("rbPrixod")
                              : control<QRadioButton>("rbRasxod"),
                      Qt::LeftButton);
    // Keys are added to what the box holds, so the old text is removed first. An empty quantity
    // types nothing and leaves the box empty, which is one of the tested cases.
    control<QLineEdit>("edKolic")->selectAll();
    QTest::keyClick(control<QLineEdit>("edKolic"), Qt::Key_Delete);
    QTest::keyClicks(control<QLineEdit>("edKolic"), quantity);
    QTest::mouseClick(control<QPushButton>("btnVipolnit"), Qt::LeftButton);
}

// Walks record by record from the top, so it works under any sort order or filter. A failed
// comparison returns only from this helper; the test is marked as failed, but its body goes on.
void tst_Unit1::moveTo(const QString& name) {
    Table& lekar = DataModule2->tabLekar;
    lekar.First();
    // The walk stops on the last record without going past it, and that record is still compared
    // below: Цитрамон, the last by name, is found this way. An unknown name also ends there and
    // fails the comparison instead of looping for ever.
    while (medicine() != name && !lekar.IsLast())
        lekar.Next();
    QCOMPARE(medicine(), name);
}

// Looks for the bar by its x value, the Lek_id, because the bar's index is another number: Lek_id
// 1 stands at index 0.
double tst_Unit1::chartHeightOf(int lekId) {
    const apteka::ui::BarSeries* series = control<apteka::ui::DBChart>("DBChart1")->series();
    for (qsizetype i = 0; i < series->count(); ++i)
        if (series->point(i).x == lekId)
            return series->point(i).y;
    // No balance can be negative, so -1 cannot be taken for the height of a bar.
    return -1;
}

// Each point as X, Y, label and whether it has a bar.
QStringList tst_Unit1::chartPoints() {
    const apteka::ui::BarSeries* series = control<apteka::ui::DBChart>("DBChart1")->series();
    QStringList points;
    for (qsizetype i = 0; i < series->count(); ++i) {
        const apteka::ui::ChartPoint point = series->point(i);
        points << QStringLiteral("%1 %2 '%3' %4")
                      .arg(point.x)
                      .arg(point.y)
                      .arg(point.label, point.hasColour ? "bar" : "none");
    }
    return points;
}

// The row name is also the object name the test looks up. Geometry is relative to the parent in
// the second column, so a control in a group box counts from the corner of that box.
void tst_Unit1::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    // Names are plain Latin letters, while the texts are Cyrillic and have to be read as UTF-8.
    const auto row = [](const char* name, const char* parent, QRect geometry, const char* text,
                        int pixels, bool bold) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(parent) << geometry
                            << QString::fromUtf8(text) << pixels << bold;
    };
    row("DBGrid2", "TForm1", {8, 40, 954, 217}, "", 11, false);
    // With its left edge at -64 and a width of 770, the navigator starts outside the window and
    // 706 pixels of it lie inside.
    row("DBNavigator2", "TForm1", {-64, 256, 770, 25}, "", 11, false);
    row("btnOpen2", "TForm1", {136, 8, 57, 22}, "Open", 13, false);
    row("btnClose2", "TForm1", {200, 8, 57, 23}, "Close", 13, false);
    row("btnSmotr", "TForm1", {264, 8, 201, 25}, "Смотреть отчет и описание", 13, false);
    // The blanks around the group titles belong to the expected text, as the comparison is exact.
    row("GroupBox1", "TForm1", {8, 328, 529, 257}, " Информация о лекарстве   ", 16, true);
    row("GroupBox2", "TForm1", {544, 304, 249, 89}, "  Сортировать лекарства  ", 16, true);
    row("cbOstatok", "TForm1", {8, 288, 441, 25},
        "Показать только те лекарства, цена которых меньше ", 16, false);
    row("edCena", "TForm1", {456, 288, 73, 28}, "100", 16, false);
    row("DBChart1", "TForm1", {8, 592, 953, 265}, "", 11, false);
    row("GroupBox3", "TForm1", {544, 408, 249, 153}, "  Приход / расход", 16, true);
    row("Label2", "TForm1", {8, 13, 101, 16}, "Таблица lek_list", 13, false);
    row("Label1", "GroupBox1", {8, 32, 184, 20}, "Категория лекарства", 16, true);
    row("Label3", "GroupBox1", {8, 80, 177, 20}, "Название лекарства", 16, true);
    row("Label6", "GroupBox1", {136, 128, 44, 20}, "Цена", 16, true);
    row("Label4", "GroupBox1", {120, 168, 72, 20}, "Остаток", 16, true);
    row("Label5", "GroupBox1", {32, 208, 160, 20}, "Стеллаж хранения", 16, true);
    row("Label7", "GroupBox1", {395, 128, 56, 20}, "Lek_Id", 16, true);
    row("DBText1", "GroupBox1", {459, 128, 57, 25}, "", 16, true);
    row("dbKategor", "GroupBox1", {200, 32, 313, 28}, "", 16, true);
    row("dbNazvan", "GroupBox1", {200, 72, 313, 28}, "", 16, true);
    row("DBEdit1", "GroupBox1", {200, 160, 185, 28}, "", 16, true);
    row("DBEdit2", "GroupBox1", {200, 208, 185, 28}, "", 16, true);
    row("dbCena", "GroupBox1", {200, 120, 185, 28}, "", 16, true);
    row("cbSort", "GroupBox2", {16, 32, 209, 28}, "", 16, true);
    row("btnVipolnit", "GroupBox3", {16, 104, 224, 33}, "Выполнить", 16, true);
    row("edKolic", "GroupBox3", {111, 56, 97, 28}, "0", 16, true);
    row("rbPrixod", "GroupBox3", {16, 40, 89, 25}, "Приход", 16, true);
    row("rbRasxod", "GroupBox3", {16, 72, 89, 25}, "Расход", 16, true);
}

void tst_Unit1::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    const QWidget* widget = control<QWidget>(qPrintable(name));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    // A group box keeps its caption in the title property, the other captions are in text. A
    // widget that has no such property yields an empty string, so rows with "" hold for it as
    // well.
    const char* textProperty = qobject_cast<const QGroupBox*>(widget) ? "title" : "text";
    QCOMPARE(widget->property(textProperty).toString(), text);
    QCOMPARE(widget->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(widget->font().pixelSize(), pixels);
    QCOMPARE(widget->font().bold(), bold);
    if (qobject_cast<const QLabel*>(widget))
        QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
}

void tst_Unit1::startState() {
    QCOMPARE(form_->size(), QSize(966, 867));
    QCOMPARE(form_->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QVERIFY(!form_->font().bold());
    QComboBox* sort = control<QComboBox>("cbSort");
    QVERIFY(sort->isEditable());
    QCOMPARE(sort->count(), 0);
    QCOMPARE(sort->currentText(), QString());
    QVERIFY(!control<QCheckBox>("cbOstatok")->isChecked());
    QVERIFY(control<QRadioButton>("rbPrixod")->isChecked());
    QVERIFY(!control<QRadioButton>("rbRasxod")->isChecked());
    // The start text of the price box ran no filter.
    QVERIFY(!DataModule2->tabLekar.FilterThreshold());
    QVERIFY(!DataModule2->tabLekar.Filtered());
    QVERIFY(dialogs_->boxes.isEmpty());
    // The sort box has no entries before Open, so the height of a row in its list can only be
    // measured afterwards.
    open();
    sort->showPopup();
    QCOMPARE(sort->view()->visualRect(sort->model()->index(0, 0)).height(), 20);
    sort->hidePopup();
}

void tst_Unit1::tabOrder() {
    // The unchecked radio button is no tab stop; the grid keeps Tab for its columns.
    const QStringList expected = {"btnOpen2", "btnClose2",   "btnSmotr", "dbKategor", "dbNazvan",
                                  "DBEdit1",  "DBEdit2",     "dbCena",   "cbSort",    "cbOstatok",
                                  "edCena",   "btnVipolnit", "edKolic",  "rbPrixod",  "DBGrid2"};
    // The walk needs a known starting point: the first name expected is the control that has the
    // focus now.
    control<QPushButton>("btnOpen2")->setFocus();
    QStringList visited;
    // Notes the focused control first and then sends Tab to it. The last Tab goes to the grid, and
    // where it leads is not checked.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        visited << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
}

void tst_Unit1::gridWidensWithTheWindow() {
    // One width above and one below the starting width of 966, so both growing and shrinking are
    // covered.
    for (const int width : {1200, 700}) {
        form_->resize(width, 867);
        // The grid keeps its left edge and ends 4 pixels before the window's right one: 1200 gives
        // a width of 1188, and the starting 966 gives the 954 of the layout test. The chart keeps
        // its 953 even in a window of 700.
        QCOMPARE(control<QWidget>("DBGrid2")->geometry(), QRect(8, 40, width - 12, 217));
        QCOMPARE(control<QWidget>("DBChart1")->geometry(), QRect(8, 592, 953, 265));
    }
}

void tst_Unit1::beforeOpenEverythingIsEmpty() {
    QAbstractItemModel* model = control<apteka::ui::DBGrid>("DBGrid2")->model();
    // A grid over a closed table still has one column, with an empty title.
    QCOMPARE(model->columnCount(), 1);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString());
    const auto buttons =
        control<apteka::ui::DBNavigator>("DBNavigator2")->findChildren<QAbstractButton*>();
    // The count comes first: with no buttons found, the loop below would pass without checking
    // anything.
    QCOMPARE(buttons.size(), 10);
    for (const QAbstractButton* button : buttons)
        QVERIFY(!button->isEnabled());
    QCOMPARE(control<QComboBox>("cbSort")->count(), 0);
    QCOMPARE(control<apteka::ui::DBEdit>("dbNazvan")->text(), QString());
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->count(), 0);
    QCOMPARE(form_->windowTitle(),
             QStringLiteral("   БД Аптека (склад)  Настроено на алиас= lekbaz"));
}

void tst_Unit1::openShowsListDetailSortAndChart() {
    open();
    QVERIFY(dialogs_->boxes.isEmpty());
    QAbstractItemModel* model = control<apteka::ui::DBGrid>("DBGrid2")->model();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles,
             QStringList({"Название", "Название-2", "Название-3", "Категория", "Цена", "Ostat"}));
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(control<QComboBox>("cbSort")->count(), 3);
    // Open puts the name of the index in force into the box as text but picks no entry, hence the
    // index of -1 and no beep. A sort chosen by the clerk gives a real index and one beep.
    QCOMPARE(control<QComboBox>("cbSort")->currentText(), QStringLiteral("Название"));
    QCOMPARE(control<QComboBox>("cbSort")->currentIndex(), -1);
    QCOMPARE(dialogs_->beeps, 0);
    // The first by name was stored second, so this shows the sorted order. The fields below must
    // follow the same record: category 2, balance 20, shelf Б-2, Lek_id 2.
    QCOMPARE(control<apteka::ui::DBEdit>("dbNazvan")->text(),
             QStringLiteral("Аскорбиновая кислота"));
    QCOMPARE(control<apteka::ui::DBEdit>("dbKategor")->text(), QStringLiteral("Витамины"));
    QCOMPARE(control<apteka::ui::DBEdit>("DBEdit1")->text(), QStringLiteral("20"));
    QCOMPARE(control<apteka::ui::DBEdit>("DBEdit2")->text(), QStringLiteral("Б-2"));
    QCOMPARE(control<QLabel>("DBText1")->text(), QStringLiteral("2"));
    // All five medicines get a bar, also the one without a stock record.
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->count(), 5);
    // Bars go by Lek_id whatever the order of the list.
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->point(0).x, 1.0);
    // Index 2 is the bar of Lek_id 3, the medicine without a stock record.
    QVERIFY(!control<apteka::ui::DBChart>("DBChart1")->series()->point(2).hasColour);
}

void tst_Unit1::openWithMissingMedicinesTableIsSilent() {
    QFile::remove(fixture_->path("lek_list.DB"));
    open();
    QVERIFY(dialogs_->boxes.isEmpty());
    QVERIFY(!DataModule2->tabLekar.Active());
    QCOMPARE(control<apteka::ui::DBGrid>("DBGrid2")->model()->columnCount(), 1);
    QCOMPARE(control<QComboBox>("cbSort")->count(), 0);
    // A later failing Open leaves the sort list and the tables it did not reach.
    QVERIFY(fixture_->addMedicine({"Аспирин", "", "", 10.0, 1, 1}) > 0);
    // With the table back, this Open succeeds and fills the sort list, so the failing one further
    // down has something it could spoil.
    open();
    QCOMPARE(control<QComboBox>("cbSort")->count(), 3);
    QTest::mouseClick(control<QPushButton>("btnClose2"), Qt::LeftButton);
    QFile::remove(fixture_->path("lek_list.DB"));
    open();
    QVERIFY(dialogs_->boxes.isEmpty());
    QVERIFY(!DataModule2->tabLekar.Active());
    // Close leaves the category table open, so it is still active although this Open did not get
    // as far as the medicines.
    QVERIFY(DataModule2->tabKategor.Active());
    // The three entries come from the Open before; the failed one has not emptied them.
    QCOMPARE(control<QComboBox>("cbSort")->count(), 3);
    QCOMPARE(control<QComboBox>("cbSort")->currentText(), QStringLiteral("Название"));
}

void tst_Unit1::openWithoutNamedIndexLeavesSortEmpty() {
    QFile::remove(fixture_->path("lek_list.DB"));
    // Takes the standard table and clears only the names of its indexes; the definitions stay, so
    // the table differs in nothing else.
    apteka::engine::TableSchema schema = *apteka::schema::standardSchema("lek_list.DB");
    for (apteka::engine::IndexDef& index : schema.indexes)
        index.name.clear();
    fixture_->create("lek_list.DB", schema);
    // Stored against the alphabet, so the first record tells the stored order from a sorted one.
    fixture_->addMedicine({"Б", "", "", 1.0, 1, 1});
    fixture_->addMedicine({"А", "", "", 1.0, 2, 1});
    open();
    QVERIFY(dialogs_->boxes.isEmpty());
    QCOMPARE(control<QComboBox>("cbSort")->count(), 0);
    QCOMPARE(control<QComboBox>("cbSort")->currentText(), QString());
    // The current medicine stays current; the list is in the order of the rows as stored.
    QCOMPARE(medicine(), QStringLiteral("А"));
    DataModule2->tabLekar.First();
    QCOMPARE(medicine(), QStringLiteral("Б"));
}

void tst_Unit1::pickingAnIndexSortsAndBeeps() {
    open();
    // This medicine is the fourth by name and the third by price, so the record number below
    // changes with the sort while the medicine must not.
    moveTo("Парацетамол");
    QComboBox* sort = control<QComboBox>("cbSort");
    sort->showPopup();
    QAbstractItemView* list = sort->view();
    // The click goes to the list's viewport, which is where an item view takes its mouse events.
    // Row 1 is the second index, by price.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(sort->model()->index(1, 0)).center());
    QCOMPARE(dialogs_->beeps, 1);
    QCOMPARE(control<QComboBox>("cbSort")->currentText(), QStringLiteral("Цена"));
    QCOMPARE(DataModule2->tabLekar.IndexName(), QStringLiteral("Цена"));
    QCOMPARE(medicine(), QStringLiteral("Парацетамол"));
    // 12.5, 25, 30: the third price from below.
    QCOMPARE(DataModule2->tabLekar.RecNo(), 3);
}

void tst_Unit1::typingAnUnknownIndexEmptiesTheBox() {
    open();
    control<QComboBox>("cbSort")->lineEdit()->selectAll();
    // The letter replaces the selected text. No index name begins with Z, so nothing can be
    // completed: the box goes empty and the table loses its sort, with one beep for the change.
    QTest::keyClicks(control<QComboBox>("cbSort"), "Z");
    QCOMPARE(dialogs_->beeps, 1);
    QCOMPARE(control<QComboBox>("cbSort")->currentText(), QString());
    QCOMPARE(DataModule2->tabLekar.IndexName(), QString());
    // The default order of a table without a primary index: the rows as stored.
    DataModule2->tabLekar.First();
    // Цитрамон was stored first and is the last by name.
    QCOMPARE(medicine(), QStringLiteral("Цитрамон"));
}

void tst_Unit1::typingCompletesToAnIndex() {
    open();
    QComboBox* sort = control<QComboBox>("cbSort");
    sort->setFocus();
    sort->lineEdit()->selectAll();
    // Keys go to the focused box, which hands them on to its line edit.
    QCOMPARE(QApplication::focusWidget(), sort);
    // A small letter completes to the name with its capital. Both Название and Номер begin this
    // way, and the earlier entry wins.
    type(sort, QStringLiteral("н"));
    QCOMPARE(sort->currentText(), QStringLiteral("Название"));
    QCOMPARE(sort->currentIndex(), 0);
    // The completed part is selected, so the next letter replaces it.
    type(sort, QStringLiteral("о"));
    // The "о" replaced the selected "азвание", which left "но", and only Номер begins with that.
    QCOMPARE(sort->currentText(), QStringLiteral("Номер"));
    QCOMPARE(sort->currentIndex(), 2);
    QCOMPARE(DataModule2->tabLekar.IndexName(), QStringLiteral("Номер"));
    QTest::keyClick(sort, Qt::Key_Backspace);
    QCOMPARE(sort->currentText(), QString());
    QCOMPARE(sort->currentIndex(), -1);
    QCOMPARE(DataModule2->tabLekar.IndexName(), QString());
    // One beep for each change of the sort: to Название, to Номер and to none.
    QCOMPARE(dialogs_->beeps, 3);
}

void tst_Unit1::backspaceAlwaysEmptiesTheSortBox_data() {
    QTest::addColumn<bool>("empty");
    QTest::newRow("caret at the start of the text") << false;
    QTest::newRow("empty box") << true;
}

void tst_Unit1::backspaceAlwaysEmptiesTheSortBox() {
    QFETCH(bool, empty);
    open();
    QComboBox* sort = control<QComboBox>("cbSort");
    sort->setFocus();
    // Emptying the box is itself a change with a beep, so the record is cleared before the
    // Backspace that the test is about.
    if (empty) {
        sort->lineEdit()->selectAll();
        QTest::keyClick(sort, Qt::Key_Backspace);
        QCOMPARE(dialogs_->beeps, 1);
        dialogs_->clear();
    }
    // The index is set in the table past the box. Without this the table would already have no
    // index in the empty case, and the last check would prove nothing.
    DataModule2->tabLekar.SetIndexName(QStringLiteral("Цена"));
    // With the caret at the start a Backspace deletes no text in an ordinary line edit, so the box
    // cannot rely on a change of text and has to act on the key itself.
    sort->lineEdit()->setCursorPosition(0);
    QTest::keyClick(sort, Qt::Key_Backspace);
    QCOMPARE(dialogs_->beeps, 1);
    QCOMPARE(sort->currentText(), QString());
    QCOMPARE(sort->currentIndex(), -1);
    QCOMPARE(DataModule2->tabLekar.IndexName(), QString());
}

void tst_Unit1::completingToThePickedIndexIsNoChange() {
    open();
    QComboBox* sort = control<QComboBox>("cbSort");
    sort->setFocus();
    sort->lineEdit()->selectAll();
    type(sort, QStringLiteral("н"));
    QCOMPARE(dialogs_->beeps, 1);
    type(sort, QStringLiteral("а"));
    // "На" completes to the index already in force, so the table is not sorted again and the count
    // stays at 1.
    QCOMPARE(dialogs_->beeps, 1);
    QCOMPARE(sort->currentText(), QStringLiteral("Название"));
    QCOMPARE(sort->currentIndex(), 0);
    // The rest of the name stays selected for the next letter.
    QCOMPARE(sort->lineEdit()->selectedText(), QStringLiteral("звание"));
    // This makes "Наж", which begins no index name, so the box empties and beeps once more.
    type(sort, QStringLiteral("ж"));
    QCOMPARE(dialogs_->beeps, 2);
    QCOMPARE(sort->currentText(), QString());
}

void tst_Unit1::enterOrLeavingTheSortBoxChangesNothing() {
    open();
    QComboBox* sort = control<QComboBox>("cbSort");
    sort->setFocus();
    // The box shows a name without having picked an entry. Neither Return nor leaving it may turn
    // that text into a choice, which would sort again and beep.
    QTest::keyClick(sort, Qt::Key_Return);
    QTest::keyClick(sort, Qt::Key_Tab);
    QVERIFY(!sort->hasFocus());
    QCOMPARE(dialogs_->beeps, 0);
    QCOMPARE(sort->currentIndex(), -1);
    QCOMPARE(sort->currentText(), QStringLiteral("Название"));
}

void tst_Unit1::closeKeepsCategoryAndEmptiesTheRest() {
    open();
    moveTo("Цитрамон");
    QTest::mouseClick(control<QPushButton>("btnClose2"), Qt::LeftButton);
    QVERIFY(DataModule2->tabKategor.Active());
    // The category table stays open and keeps its record, so the category of Цитрамон is still
    // shown while the fields of the closed tables are empty.
    QCOMPARE(control<apteka::ui::DBEdit>("dbKategor")->text(), QStringLiteral("Анальгетики"));
    QCOMPARE(control<apteka::ui::DBEdit>("dbNazvan")->text(), QString());
    QCOMPARE(control<apteka::ui::DBEdit>("DBEdit1")->text(), QString());
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->count(), 0);
    QCOMPARE(control<QComboBox>("cbSort")->count(), 3);
    open();
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->count(), 5);
    // Opening again starts at the top of the list, not at Цитрамон, which was current before
    // Close.
    QCOMPARE(control<apteka::ui::DBEdit>("dbNazvan")->text(),
             QStringLiteral("Аскорбиновая кислота"));
}

void tst_Unit1::readOnlyPanelFieldsNeverEdit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("category") << "dbKategor"
                              << "Витамины";
    QTest::newRow("name") << "dbNazvan"
                          << "Аскорбиновая кислота";
    // The price of 100 in the form of the US locale that init sets.
    QTest::newRow("price") << "dbCena"
                           << "$100.00";
}

void tst_Unit1::readOnlyPanelFieldsNeverEdit() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    open();
    auto* edit = control<apteka::ui::DBEdit>(qPrintable(name));
    edit->setFocus();
    QCOMPARE(edit->text(), shown);
    QTest::keyClicks(edit, "5x");
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Three keys were refused, "5", "x" and Backspace, with one beep each.
    QCOMPARE(dialogs_->beeps, 3);
    QCOMPARE(edit->text(), shown);
    // The three fields belong to two tables, the name and the price to one and the category to the
    // other; neither may go into edit.
    for (const Table* table : {&DataModule2->tabLekar, &DataModule2->tabKategor})
        QCOMPARE(table->state(), Table::State::Browse);
}

void tst_Unit1::balanceEditRefusesLettersWithABeep() {
    open();
    control<apteka::ui::DBEdit>("DBEdit1")->setFocus();
    // The letter has to be refused before the edit begins, or the stock table would be left in
    // edit with nothing changed.
    QTest::keyClick(control<apteka::ui::DBEdit>("DBEdit1"), Qt::Key_A);
    QCOMPARE(dialogs_->beeps, 1);
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Browse);
    QCOMPARE(control<apteka::ui::DBEdit>("DBEdit1")->text(), QStringLiteral("20"));
}

void tst_Unit1::balanceOutOfRangeKeepsTheFocus() {
    open();
    control<apteka::ui::DBEdit>("DBEdit1")->setFocus();
    control<apteka::ui::DBEdit>("DBEdit1")->selectAll();
    // The range is not checked during typing: all four digits are taken and the table goes into
    // edit. The refusal comes when the focus leaves the box.
    QTest::keyClicks(control<apteka::ui::DBEdit>("DBEdit1"), "2000");
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Edit);
    control<apteka::ui::DBEdit>("DBEdit2")->setFocus();
    QCOMPARE(dialogs_->errors(),
             QStringList("2000 is not a valid value for field 'Ostatok'. The allowed range is 0 "
                         "to 1000."));
    // The focus may come back only when the event loop runs, after setFocus has returned, so the
    // check waits for it.
    QTRY_VERIFY(control<apteka::ui::DBEdit>("DBEdit1")->hasFocus());
    // The wrong value is kept and selected, ready to be typed over.
    QCOMPARE(control<apteka::ui::DBEdit>("DBEdit1")->selectedText(), QStringLiteral("2000"));
}

void tst_Unit1::shelfIsPostedWhenTheListMoves() {
    open();
    control<apteka::ui::DBEdit>("DBEdit2")->setFocus();
    control<apteka::ui::DBEdit>("DBEdit2")->selectAll();
    type(control<apteka::ui::DBEdit>("DBEdit2"), QStringLiteral("Полка 9"));
    // Moving the list changes which stock record belongs to it, so the open edit has to be posted
    // first. The current medicine is still the first by name, whose stock is row 1 of the file.
    DataModule2->tabLekar.Next();
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Browse);
    QCOMPARE(fixture_->rows("sklad.db").at(1).at(1).toString(), QStringLiteral("Полка 9"));
}

void tst_Unit1::postedBalanceReachesTheChartOnlyAtReopen() {
    open();
    moveTo("Цитрамон");
    DataModule2->tabSklad.Edit();
    DataModule2->tabSkladOstatok->SetAsInteger(99);
    DataModule2->tabLekar.Next();
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), 99);
    // The file already has 99, but the bar keeps the height read at Open.
    QCOMPARE(chartHeightOf(1), 10.0);
    // The tables are open already; the click reads them again and fills the chart anew.
    open();
    QCOMPARE(chartHeightOf(1), 99.0);
}

void tst_Unit1::postedNumberMovesItsBarWhereAFillingPutsIt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("a medicine without stock takes the number of a dropped one's stock")
        << "Йод" << 9;
    QTest::newRow("the first bar goes past the others") << "Цитрамон" << 8;
}

// After a post the chart moves the posted record's point instead of filling itself anew: what
// it shows must be what the filling at the next opening shows.
void tst_Unit1::postedNumberMovesItsBarWhereAFillingPutsIt() {
    QFETCH(QString, name);
    QFETCH(int, number);
    fixture_->addMedicine({"Йод", "", "", 5.0, 7, 1});
    fixture_->addStock({42, "Д-5", 9});
    open();
    moveTo(name);
    const QStringList filled = chartPoints();
    // No control edits the number; the post goes through the navigator.
    DataModule2->tabLekar.Edit();
    DataModule2->tabLekarLek_id->SetAsInteger(number);
    QTest::mouseClick(control<apteka::ui::DBNavigator>("DBNavigator2")
                          ->button(apteka::ui::DBNavigator::Button::Post),
                      Qt::LeftButton);
    QVERIFY2(dialogs_->errors().isEmpty(), qPrintable(dialogs_->errors().join('|')));
    const QStringList followed = chartPoints();
    QTest::mouseClick(control<QPushButton>("btnClose2"), Qt::LeftButton);
    open();
    QCOMPARE(followed, chartPoints());
    QVERIFY(followed != filled);
}

void tst_Unit1::stockOperation_data() {
    QTest::addColumn<bool>("receipt");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");
    // Each row starts from the 10 of Цитрамон; stored is what the file must hold afterwards. A
    // message is information or a refusal in the window's own words, an error comes from a failed
    // check.
    QTest::newRow("receipt of 5 on 10") << true << "5" << 15 << QStringList() << QStringList();
    QTest::newRow("receipt of 0") << true << "0" << 10 << QStringList() << QStringList();
    // The dollar sign marks a hexadecimal number: $10 is 16, and 10 + 16 = 26.
    QTest::newRow("receipt in hex") << true << "$10" << 26 << QStringList() << QStringList();
    // 10 - 10 = 0 is allowed and written; the message only tells the clerk about it.
    QTest::newRow("issue of the whole balance")
        << false << "10" << 0 << QStringList("После операции остаток = 0 !") << QStringList();
    // 10 - 11 would be below zero, so the issue is refused and the file keeps 10.
    QTest::newRow("issue of more than there is")
        << false << "11" << 10 << QStringList("На складе нет такого количества !") << QStringList();
    // The sign is not checked: 10 - (-5) = 15, and neither a message nor an error comes up.
    QTest::newRow("negative issue raises the balance")
        << false << "-5" << 15 << QStringList() << QStringList();
    // 10 + 995 = 1005 lies above the field's limit of 1000. The field refuses it, so this case
    // shows up as an error and not as a message.
    QTest::newRow("receipt past 1000")
        << true << "995" << 10 << QStringList()
        << QStringList("1005 is not a valid value for field 'Ostatok'. The allowed range is 0 to "
                       "1000.");
}

void tst_Unit1::stockOperation() {
    QFETCH(bool, receipt);
    QFETCH(QString, quantity);
    QFETCH(int, stored);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, errors);
    open();
    moveTo("Цитрамон");
    // A booking that goes through closes and reopens the list, so the position is noted here and
    // must be the same afterwards.
    const int recNo = DataModule2->tabLekar.RecNo();
    OpenCloseCounter reopening;
    // The link is added after Open and moveTo, so only what the booking does is counted.
    DataModule2->tabLekar.AddLink(&reopening);
    perform(receipt, quantity);
    // The counter is a local object, and a failed QCOMPARE returns from the test at once. Removed
    // any later, the link could stay in the table after the counter is gone.
    DataModule2->tabLekar.RemoveLink(&reopening);
    QCOMPARE(dialogs_->messages(), messages);
    QCOMPARE(dialogs_->errors(), errors);
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), stored);
    QCOMPARE(medicine(), QStringLiteral("Цитрамон"));
    QCOMPARE(DataModule2->tabLekar.RecNo(), recNo);
    // The message about a balance of 0 still means a posted booking; only the shortage message and
    // an error mean that nothing was written.
    const bool posted = errors.isEmpty() && !messages.contains("На складе нет такого количества !");
    // 2 is one close and one open. A booking that was turned down must leave the list open
    // throughout.
    QCOMPARE(reopening.changes, posted ? 2 : 0);
    if (posted) {
        QCOMPARE(balanceShown(), stored);
        // The bar has the new height because the list was reopened, which a plain post in the
        // stock table does not do.
        QCOMPARE(chartHeightOf(1), double(stored));
        QCOMPARE(DataModule2->tabSklad.state(), Table::State::Browse);
    } else {
        QCOMPARE(balanceShown(), 10);
        // A refused issue stays in edit until the next move; a failed booking drops the
        // edit it started.
        QCOMPARE(DataModule2->tabSklad.state() == Table::State::Browse, !errors.isEmpty());
    }
}

void tst_Unit1::receiptCreatesMissingStockRecord() {
    open();
    moveTo("Парацетамол");
    // A medicine without a stock record counts as having none in stock, so even an issue of 1 is
    // refused.
    perform(false, "1");
    QCOMPARE(dialogs_->messages(), QStringList("На складе нет такого количества !"));
    // The refused issue leaves the stock table in edit. Going back to the top and down again ends
    // that, so the receipt starts afresh.
    moveTo("Парацетамол");
    perform(true, "7");
    const auto rows = fixture_->rows("sklad.db");
    // Four records and one new one: the refused issue has left none of its own.
    QCOMPARE(rows.size(), size_t(5));
    QCOMPARE(rows.back().at(0).toInt(), 7);
    // A receipt knows no shelf, so the field stays empty; balance and Lek_id are filled in.
    QCOMPARE(rows.back().at(1).toString(), QString());
    QCOMPARE(rows.back().at(2).toInt(), 3);
    QCOMPARE(balanceShown(), 7);
}

void tst_Unit1::zeroBalanceMessageComesBeforeTheWrite() {
    open();
    moveTo("Цитрамон");
    QList<int> balancesSeen;
    // Runs while the box is up, so it sees the balance at that moment. A 10 there means that the 0
    // had not yet been put into the field.
    dialogs_->onBox = [&](const RecordingDialogs::Box&) {
        balancesSeen << DataModule2->tabSkladOstatok->AsInteger();
    };
    perform(false, "10");
    QCOMPARE(dialogs_->messages(), QStringList("После операции остаток = 0 !"));
    // A single entry also shows that the message came only once.
    QCOMPARE(balancesSeen, QList<int>({10}));
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), 0);
}

void tst_Unit1::stockOperationOnClosedTables() {
    // First on tables that were never opened, then below on tables closed again. The two need not
    // fail alike, so the second time only the number of errors is checked.
    perform(true, "5");
    QCOMPARE(dialogs_->errors(),
             QStringList("tabLekar: Cannot perform this operation on a closed dataset."));
    open();
    QTest::mouseClick(control<QPushButton>("btnClose2"), Qt::LeftButton);
    dialogs_->clear();
    perform(true, "5");
    QCOMPARE(dialogs_->errors().size(), 1);
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), 10);
}

void tst_Unit1::invalidQuantityChangesNothing_data() {
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<bool>("opened");
    QTest::newRow("letters") << "12a" << true;
    QTest::newRow("empty") << "" << true;
    // The text is not trimmed, so a single blank after the number is enough to refuse it, and the
    // message quotes it with the blank.
    QTest::newRow("trailing blank") << "5 " << true;
    // The quantity is read before the record number.
    QTest::newRow("letters before Open") << "12a" << false;
}

void tst_Unit1::invalidQuantityChangesNothing() {
    QFETCH(QString, quantity);
    QFETCH(bool, opened);
    if (opened)
        open();
    perform(true, quantity);
    QCOMPARE(dialogs_->errors(),
             QStringList(QStringLiteral("'%1' is not a valid integer value.").arg(quantity)));
    // The quantity is rejected before the stock table is touched: it stays in Browse, or Inactive
    // where it was never opened.
    QCOMPARE(DataModule2->tabSklad.state(), opened ? Table::State::Browse : Table::State::Inactive);
}

void tst_Unit1::typedBalanceIsTheStartingPoint() {
    open();
    control<apteka::ui::DBEdit>("DBEdit1")->setFocus();
    control<apteka::ui::DBEdit>("DBEdit1")->selectAll();
    // Replaces the 20 of the first medicine by name without posting it.
    QTest::keyClicks(control<apteka::ui::DBEdit>("DBEdit1"), "40");
    perform(true, "5");
    // 40 + 5 = 45. Starting from the stored balance would give 25, so the typed value has to reach
    // the record before the receipt is added.
    QCOMPARE(fixture_->rows("sklad.db").at(1).at(0).toInt(), 45);
}

void tst_Unit1::receiptKeepsWhatAnotherProgramBooked() {
    open();
    moveTo("Цитрамон");
    // Another workstation books 50 after this one read the list.
    QCOMPARE(RawConnection(fixture_->path("sklad.db"))
                 .exec("UPDATE sklad SET Ostatok = Ostatok + 50 WHERE Lek_id = 1"),
             SQLITE_OK);
    perform(true, "5");
    QVERIFY(dialogs_->errors().isEmpty());
    // 10 + 50 + 5 = 65. Adding to the 10 that was read at Open would store 15 and lose the other
    // booking.
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), 65);
    QCOMPARE(balanceShown(), 65);
    // The shortage check counts what is stored too.
    perform(false, "64");
    QVERIFY(dialogs_->messages().isEmpty());
    // 65 - 64 = 1. Against the 10 from Open this issue would have been refused as a shortage.
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), 1);
}

void tst_Unit1::failedBookingLeavesNothingPending_data() {
    // Two ways to press the button with no Lek_id at hand: the list is empty, or its current
    // record is new and has no number yet.
    QTest::addColumn<bool>("newMedicine");
    QTest::newRow("an empty filtered list") << false;
    QTest::newRow("a new medicine being typed") << true;
}

void tst_Unit1::failedBookingLeavesNothingPending() {
    QFETCH(bool, newMedicine);
    open();
    if (newMedicine) {
        auto* grid = control<apteka::ui::DBGrid>("DBGrid2");
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        // The name is typed but the record is not posted, so it still has no Lek_id when the
        // receipt starts.
        typeIntoFocus(QStringLiteral("Йод"));
    } else {
        // The cheapest medicine costs 12.5, so a limit of 1 leaves none in the list.
        control<QLineEdit>("edCena")->setText("1");
        QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
        QVERIFY(DataModule2->tabLekar.IsEmpty());
    }
    perform(true, "5");
    QCOMPARE(dialogs_->errors(), QStringList("Field 'Lek_id' must have a value."));
    // Still four records: no stock record without a medicine got into the file.
    QCOMPARE(fixture_->rows("sklad.db").size(), size_t(4));
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Browse);
    // Nothing is left to post again: Close closes both tables, Open opens them.
    QTest::mouseClick(control<QPushButton>("btnClose2"), Qt::LeftButton);
    QVERIFY(!DataModule2->tabSklad.Active());
    open();
    QVERIFY(DataModule2->tabSklad.Active());
    // The count is still 1, so neither Close nor Open has tried to post the failed record a second
    // time.
    QCOMPARE(dialogs_->errors().size(), 1);
    QCOMPARE(fixture_->rows("sklad.db").size(), size_t(4));
}

void tst_Unit1::newMedicineTakesNoStockOfADroppedOne() {
    open();
    // Lek_id 5, with a balance of 500 in stock.
    moveTo("Валидол");
    // The medicine with the highest number goes; its stock record stays behind.
    QTest::mouseClick(control<apteka::ui::DBNavigator>("DBNavigator2")
                          ->button(apteka::ui::DBNavigator::Button::Delete),
                      Qt::LeftButton);
    QCOMPARE(fixture_->rows("lek_list.DB").size(), size_t(4));
    auto* grid = control<apteka::ui::DBGrid>("DBGrid2");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Insert);
    typeIntoFocus(QStringLiteral("Йод"));
    // Over the names to the price; the category column takes no Tab.
    for (int column = 0; column < 3; ++column)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    typeIntoFocus(QStringLiteral("7"));
    // Return ends the cell editor with the price; the click on Post then writes the record.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::mouseClick(control<apteka::ui::DBNavigator>("DBNavigator2")
                          ->button(apteka::ui::DBNavigator::Button::Post),
                      Qt::LeftButton);
    QVERIFY2(dialogs_->errors().isEmpty(), qPrintable(dialogs_->errors().join('|')));
    const auto medicines = fixture_->rows("lek_list.DB");
    QCOMPARE(medicines.size(), size_t(5));
    QCOMPARE(medicines.back().at(0).toString(), QStringLiteral("Йод"));
    // The highest number left in the list is 4, so counting on from there would give 5 and hand
    // the new medicine the 500 of the deleted one. The number has to be 6.
    QCOMPARE(medicines.back().at(4).toInt(), 6);
    // The stock table shows the records of the current medicine, and number 6 has none.
    QVERIFY(DataModule2->tabSklad.IsEmpty());
}

void tst_Unit1::shelfChangedElsewhereIsReadAgain() {
    open();
    moveTo("Цитрамон");
    auto* shelf = control<apteka::ui::DBEdit>("DBEdit2");
    shelf->setFocus();
    shelf->selectAll();
    // The text is typed but not yet posted, so the change made through the other connection comes
    // between reading the record and writing it.
    type(shelf, QStringLiteral("Х-9"));
    QCOMPARE(RawConnection(fixture_->path("sklad.db"))
                 .exec("UPDATE sklad SET Stellaj = 'Я-1' WHERE Lek_id = 1"),
             SQLITE_OK);
    auto* grid = control<apteka::ui::DBGrid>("DBGrid2");
    grid->setFocus();
    // The move first has to post the shelf, and that fails because the record is no longer as it
    // was read. The list therefore stays on Цитрамон, the clerk's text is dropped and the field
    // shows what the other user stored.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(dialogs_->errors(),
             QStringList(QStringLiteral("tabSklad: Record changed by another user in table file "
                                        "'%1'. The change was not saved.")
                             .arg(fixture_->path("sklad.db"))));
    QCOMPARE(medicine(), QStringLiteral("Цитрамон"));
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Browse);
    QCOMPARE(shelf->text(), QStringLiteral("Я-1"));
    // The clerk can go on: the next move is an ordinary one.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(dialogs_->errors().size(), 1);
    QVERIFY(medicine() != QStringLiteral("Цитрамон"));
    // The second move posted nothing: the other user's shelf is still in the file.
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(1).toString(), QStringLiteral("Я-1"));
}

void tst_Unit1::filteredListRestoresThePosition() {
    open();
    QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    // 12.5, 25 and 30 are below 100; the 100 itself and the 150 are not.
    QCOMPARE(DataModule2->tabLekar.RecordCount(), 3);
    // Second by name among those three is Парацетамол, which is fourth in the whole list. After
    // the booking number 2 leads back to it only if the filter still holds. It has no stock
    // record, so the receipt also has to create one.
    DataModule2->tabLekar.SetRecNo(2);
    const QString name = medicine();
    perform(true, "1");
    QCOMPARE(DataModule2->tabLekar.RecNo(), 2);
    QCOMPARE(medicine(), name);
}

void tst_Unit1::priceFilterFollowsTheBoxKeystrokeByKeystroke() {
    open();
    QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    QStringList passing;
    // Reads the values by row and so leaves the current record where it is.
    for (int row = 0; row < DataModule2->tabLekar.RecordCount(); ++row)
        passing << DataModule2->tabLekarNazvan1->displayTextOf(
            DataModule2->tabLekarNazvan1->ValueAt(row));
    // 100 itself is not below 100.
    QCOMPARE(passing, QStringList({"Валидол", "Парацетамол", "Цитрамон"}));
    control<QLineEdit>("edCena")->setFocus();
    // Puts the caret behind the "100" without selecting it, so the next key makes "1005".
    control<QLineEdit>("edCena")->end(false);
    QTest::keyClicks(control<QLineEdit>("edCena"), "5");
    // All prices are below 1005, so the filter lets all five through, with no other step than the
    // keystroke.
    QCOMPARE(DataModule2->tabLekar.RecordCount(), 5);
    // The chart is not filled again by a filter change.
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->count(), 5);
    QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    // The filter is off now and the list stands on its last record, so the return to the first one
    // can be seen.
    DataModule2->tabLekar.Last();
    QTest::keyClick(control<QLineEdit>("edCena"), Qt::Key_Backspace);
    // Changing the limit goes back to the first record even while the filter is off.
    QCOMPARE(DataModule2->tabLekar.RecNo(), 1);
    QVERIFY(dialogs_->errors().isEmpty());
}

void tst_Unit1::priceFilterTextInvalidKeepsTheFilter() {
    open();
    QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    control<QLineEdit>("edCena")->setFocus();
    control<QLineEdit>("edCena")->selectAll();
    // An empty box is no number. The error is shown and the last valid limit of 100 stays in
    // force, with its three medicines.
    QTest::keyClick(control<QLineEdit>("edCena"), Qt::Key_Delete);
    QCOMPARE(dialogs_->errors(), QStringList("'' is not a valid floating point value."));
    QCOMPARE(DataModule2->tabLekar.RecordCount(), 3);
    QVERIFY(DataModule2->tabLekar.Filtered());
}

void tst_Unit1::priceFilterUsesTheLocaleSeparator() {
    // The window is built already, so the separator has to be looked up when the text is read and
    // not once at the start.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    open();
    control<QLineEdit>("edCena")->setFocus();
    control<QLineEdit>("edCena")->selectAll();
    // The box is read after each key. The half-typed "12," must pass too, as no error is expected.
    QTest::keyClicks(control<QLineEdit>("edCena"), "12,6");
    QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    // Only the 12.5 is below 12.6.
    QCOMPARE(DataModule2->tabLekar.RecordCount(), 1);
    QVERIFY(dialogs_->errors().isEmpty());
    control<QLineEdit>("edCena")->selectAll();
    // "1" and "12" are valid on the way, "12." and "12.6" are not, which makes two errors.
    QTest::keyClicks(control<QLineEdit>("edCena"), "12.6");
    // "12" was the last valid text; the point is no separator here.
    QCOMPARE(dialogs_->errors(), QStringList({"'12.' is not a valid floating point value.",
                                              "'12.6' is not a valid floating point value."}));
    QCOMPARE(*DataModule2->tabLekar.FilterThreshold(), 12.0);
}

void tst_Unit1::priceFilterWhileClosedAppliesAtOpen() {
    // Ticking the box on a closed table raises no error; the choice is kept for the next Open.
    QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    QVERIFY(dialogs_->errors().isEmpty());
    open();
    QCOMPARE(DataModule2->tabLekar.RecordCount(), 3);
    // The chart is filled during Open, when the filter already holds, so it has 3 bars. A filter
    // set after Open leaves the 5 bars as they are.
    QCOMPARE(control<apteka::ui::DBChart>("DBChart1")->series()->count(), 3);
}

void tst_Unit1::closingWindowSavesShelfAndChangedMedicine() {
    open();
    // Both edits are on the first medicine by name, which is row 1 in the medicines file and in
    // the stock file.
    DataModule2->tabLekar.Edit();
    DataModule2->tabLekarNazvan2->SetAsString(QStringLiteral("капли"));
    // The shelf is still being typed when the window closes.
    control<apteka::ui::DBEdit>("DBEdit2")->setFocus();
    control<apteka::ui::DBEdit>("DBEdit2")->selectAll();
    type(control<apteka::ui::DBEdit>("DBEdit2"), QStringLiteral("Д-5"));
    form_->close();
    // The files are checked after the window is gone, so whatever its destruction still does is
    // included.
    delete form_;
    Form1 = form_ = nullptr;
    QCOMPARE(fixture_->rows("sklad.db").at(1).at(1).toString(), QStringLiteral("Д-5"));
    QCOMPARE(fixture_->rows("lek_list.DB").at(1).at(1).toString(), QStringLiteral("капли"));
    // Unlike the Close button, the end of the window closes the category table too.
    QVERIFY(!DataModule2->tabKategor.Active());
}

void tst_Unit1::closingWindowDropsUntouchedEdit() {
    open();
    // Puts the record into edit but changes no field, so there is nothing to save.
    DataModule2->tabLekar.Edit();
    form_->close();
    // Closing the window leaves the empty edit as it is; the table is closed, and the edit
    // dropped, when the window is deleted.
    QCOMPARE(DataModule2->tabLekar.state(), Table::State::Edit);
    delete form_;
    Form1 = form_ = nullptr;
    QVERIFY(dialogs_->errors().isEmpty());
    QVERIFY(!DataModule2->tabLekar.Active());
}

void tst_Unit1::closingWindowReportsAFailedMedicineAndGoesOn() {
    open();
    DataModule2->tabLekar.Edit();
    // The price is a required field, so this record cannot be posted.
    DataModule2->tabLekarCena->SetEditText(QString());
    // close returns true although the post failed: the error is shown, but it must not keep the
    // window open.
    QVERIFY(form_->close());
    QCOMPARE(dialogs_->errors(), QStringList("Field 'Цена' must have a value."));
    delete form_;
    Form1 = form_ = nullptr;
    // Deleting the window must not try the same record again and show the error a second time.
    QCOMPARE(dialogs_->errors().size(), 1);
    QVERIFY(!DataModule2->tabLekar.Active());
    QCOMPARE(fixture_->rows("lek_list.DB").at(1).at(3).toDouble(), 100.0);
}

void tst_Unit1::closingWindowReportsAFailedShelfAndGoesOn() {
    open();
    moveTo("Парацетамол");
    // A new stock record without a balance cannot be posted.
    control<apteka::ui::DBEdit>("DBEdit2")->setFocus();
    // The medicine has no stock record, so typing a shelf begins a new one, hence the Insert
    // state. Its balance stays empty, and that makes the post fail at closing.
    type(control<apteka::ui::DBEdit>("DBEdit2"), QStringLiteral("Е-6"));
    QCOMPARE(DataModule2->tabSklad.state(), Table::State::Insert);
    QVERIFY(form_->close());
    delete form_;
    Form1 = form_ = nullptr;
    QCOMPARE(dialogs_->errors(), QStringList("Field 'Ostatok' must have a value."));
    // The failure with one table must not keep any of the three open.
    for (const Table* table :
         {&DataModule2->tabLekar, &DataModule2->tabSklad, &DataModule2->tabKategor})
        QVERIFY(!table->Active());
    QCOMPARE(fixture_->rows("sklad.db").size(), size_t(4));
}

void tst_Unit1::closingWindowShowsEachFailureOnce() {
    open();
    moveTo("Цитрамон");
    DataModule2->tabLekar.Edit();
    // Two edits are now pending that cannot be posted: this empty price and, below, a balance of
    // 2000.
    DataModule2->tabLekarCena->SetEditText(QString());
    auto* balance = control<apteka::ui::DBEdit>("DBEdit1");
    balance->setFocus();
    balance->selectAll();
    QTest::keyClicks(balance, "2000");
    QVERIFY(form_->close());
    delete form_;
    Form1 = form_ = nullptr;
    // Only the error for the balance is expected, and only once, though closing and deleting the
    // window both come after the typing.
    QCOMPARE(dialogs_->errors(),
             QStringList("2000 is not a valid value for field 'Ostatok'. The allowed range is 0 "
                         "to 1000."));
    for (const Table* table :
         {&DataModule2->tabLekar, &DataModule2->tabSklad, &DataModule2->tabKategor})
        QVERIFY(!table->Active());
    // Neither the 2000 nor anything else has reached the stock record of Цитрамон.
    QCOMPARE(fixture_->rows("sklad.db").at(0).at(0).toInt(), 10);
}

QTEST_MAIN(tst_Unit1)
#include "tst_unit1.moc"
