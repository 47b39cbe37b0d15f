#include "data/Unit2.h"
#include "data/dataset/DataLink.h"
#include "data/schema/StandardTables.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RawServer.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/TableFixture.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/DBGridModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace apteka;
using apteka::dataset::Table;
using apteka::test::RawConnection;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;
using apteka::ui::DBGrid;
using apteka::ui::DBGridModel;

namespace {

// In grid order, so the constants below index this list as well as the model's columns.
const QStringList kTitles{"Название", "Название-2", "Название-3", "Категория", "Цена", "Ostat"};
// The first three numbers also fit the rows on file. After that they part: the price is column 4
// in the grid but 3 on file, where no category name stands before it.
constexpr int kNazvan1 = 0, kNazvan2 = 1, kNazvan3 = 2, kKategor = 3, kCena = 4, kOstat = 5;
// Columns of the medicines file.
constexpr int kFileCena = 3, kFileLekId = 4;

// Three medicines in name order; the first has two stock records, the last none.
void addSmallStore(TableFixture& fixture) {
    // A medicine row ends with its own number and its category's number, and a stock row ends with
    // the number of the medicine it belongs to. Tests rely on these links, for example on 640 and
    // 12 belonging to Аспирин.
    fixture.addCategory({1, QStringLiteral("Анальгетики")});
    fixture.addCategory({2, QStringLiteral("Сердечные")});
    fixture.addMedicine({QStringLiteral("Аспирин"), QStringLiteral("таблетки"),
                         QStringLiteral("Германия"), 245.5, 1, 1});
    fixture.addMedicine({QStringLiteral("Валидол"), QStringLiteral("таблетки"),
                         QStringLiteral("Россия"), 58.0, 2, 2});
    // The null third name and the lack of stock give the tests two cells that must show as empty.
    fixture.addMedicine(
        {QStringLiteral("Корвалол"), QStringLiteral("капли"), QVariant(), 45.6, 3, 2});
    fixture.addStock({640, QStringLiteral("А-1"), 1});
    fixture.addStock({12, QStringLiteral("Б-1"), 1});
    fixture.addStock({35, QStringLiteral("В-2"), 2});
}

// Forty medicines in name order, each with a balance of its own.
void addLongStore(TableFixture& fixture) {
    fixture.addCategory({1, QStringLiteral("Анальгетики")});
    std::vector<TableFixture::Row> medicines;
    std::vector<TableFixture::Row> stock;
    for (int id = 1; id <= 40; ++id) {
        medicines.push_back({QStringLiteral("Лекарство %1").arg(id, 2, 10, QChar(u'0')), QVariant(),
                             QVariant(), 10.0 * (id % 7 + 1), id, 1});
        stock.push_back({id * 3, QString(), id});
    }
    fixture.addRows(schema::medicinesFileName(), medicines);
    fixture.addRows(schema::stockFileName(), stock);
}

// Runs an action while the table is closed, as another program or setting may act then.
class WhileClosed : public dataset::DataLink {
public:
    WhileClosed(Table& table, std::function<void()> action)
        : table_(table), action_(std::move(action)) {
        table_.AddLink(this);
    }
    ~WhileClosed() override { table_.RemoveLink(this); }
    WhileClosed(const WhileClosed&) = delete;
    WhileClosed& operator=(const WhileClosed&) = delete;
    void activeChanged(bool active) override {
        if (!active && action_)
            std::exchange(action_, nullptr)();
    }

private:
    Table& table_;
    std::function<void()> action_;
};

// What a grid shows: each row's mark and cell texts, the current cell, the scroll bars and
// the pixels.
struct Shown {
    QStringList rows;
    QModelIndex current;
    int down;
    int across;
    QImage pixels;
};

Shown shownBy(DBGrid& grid) {
    const QAbstractItemModel* model = grid.model();
    Shown shown{{},
                grid.currentIndex(),
                grid.verticalScrollBar()->value(),
                grid.horizontalScrollBar()->value(),
                test::paintedWhole(&grid)};
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells{model->headerData(row, Qt::Vertical).toString()};
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->data(model->index(row, column)).toString();
        shown.rows << cells.join(u'|');
    }
    return shown;
}

QLocale english() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QLocale russian() {
    return QLocale(QLocale::Russian, QLocale::Russia);
}

} // namespace

class tst_DBGrid : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void closedShowsOneEmptyUntitledColumnAndRow();
    void openShowsVisibleFieldsUnderDisplayNames();
    void cellsShowDisplayTextsAligned();
    void columnsAsWideAsDisplayWidthOrTitle();
    void indicatorFollowsState();
    void selectingARowMovesTheTable_data();
    void selectingARowMovesTheTable();
    void farJumpShowsTheRecordInTheMiddle();
    void typedPricePostedWhenMovingOn();
    void escapeRevertsThenCancels();
    void clickOnAnotherRowEditsTheCellClicked_data();
    void clickOnAnotherRowEditsTheCellClicked();
    void movesAfterAPostThatReordersTheList_data();
    void movesAfterAPostThatReordersTheList();
    void untouchedNewRecordCancelledWhenLeft_data();
    void untouchedNewRecordCancelledWhenLeft();
    void changedNewRecordWithoutPriceStays();
    void newMedicineNamedPricedPostedThenDeleted();
    void downOnLastRowAppendsOnce();
    void controlDeleteAsksFirst_data();
    void controlDeleteAsksFirst();
    void tabMovesBetweenEditableColumns_data();
    void tabMovesBetweenEditableColumns();
    void kategoriyaIsReadOnly();
    void ostatOffersTheStockRecordsShown();
    void ostatChoiceWritesLekId();
    void priceFollowsLocaleDecimalSeparator_data();
    void priceFollowsLocaleDecimalSeparator();
    void textCutToFieldSize();
    void modelKeepsItsContract();
    void modelWritesTheCurrentRecordThroughItsFields_data();
    void modelWritesTheCurrentRecordThroughItsFields();
    void modelAddsAndRemovesAtTheCurrentRecordOnly_data();
    void modelAddsAndRemovesAtTheCurrentRecordOnly();
    void aBookingShowsWhatAFreshGridShows_data();
    void aBookingShowsWhatAFreshGridShows();
    void aBookingKeepsTheRowsAndRepaintsItsRow();

private:
    void bookOne();
    // Another program sets a price of 99 where the condition holds.
    void changePriceOutside(const QString& condition);
    void openTables();
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString& text);
    void clickCell(int row, int column);
    QLineEdit* lineEditor() const;
    QComboBox* comboEditor() const;
    std::vector<TableFixture::Row> medicinesOnFile() const;
    QStringList namesOnFile() const;
    Table& lekar() { return module_->tabLekar; }

    // Declared in the order of creation, so that destruction in reverse also takes the window
    // before the module its grid points into.
    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<RecordingDialogs> boxes_;
    std::unique_ptr<TDataModule2> module_;
    std::unique_ptr<QWidget> window_;
    DBGrid* grid_ = nullptr;
    QLineEdit* other_ = nullptr;
};

void tst_DBGrid::init() {
    QLocale::setDefault(english());
    fixture_ = std::make_unique<TableFixture>();
    boxes_ = std::make_unique<RecordingDialogs>();
    module_ = std::make_unique<TDataModule2>();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    grid_ = new DBGrid;
    grid_->setObjectName(QStringLiteral("DBGrid2"));
    other_ = new QLineEdit;
    layout->addWidget(grid_);
    layout->addWidget(other_);
    // The grid gets a pointer into module_, so module_ has to outlive window_.
    grid_->setDataSource(&module_->dsLekar);
    // The height leaves room for only part of a long list, which
    // farJumpShowsTheRecordInTheMiddle() needs.
    window_->resize(954, 300);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // press() and type() send keys to whatever has the focus, so tests start with it on the grid.
    grid_->setFocus();
}

void tst_DBGrid::cleanup() {
    window_.reset();
    module_.reset();
    boxes_.reset();
    fixture_.reset();
    // Some tests switch to the Russian locale, which would otherwise stay set for the whole
    // process.
    QLocale::setDefault(english());
}

// Kept apart from init() so that a test can first fill the files, change a field's width or unlink
// the stock table.
void tst_DBGrid::openTables() {
    lekar().Open();
    module_->tabKategor.Open();
    module_->tabSklad.Open();
}

void tst_DBGrid::press(int key, Qt::KeyboardModifiers modifiers) {
    // Looked up on each call because an open cell editor holds the focus in place of the grid: in
    // a Return followed by Down, the first key goes to the editor and the second to the grid.
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

void tst_DBGrid::type(const QString& text) {
    // Character by character into whatever has the focus: the first one opens the editor.
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        // The text is passed explicitly so that Cyrillic letters arrive intact. The key code comes
        // from the upper-case form, which for Latin letters equals Qt's key value: 'x' gives
        // Key_X.
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(c.toUpper().unicode()), QString(c),
                            Qt::NoModifier);
    }
}

void tst_DBGrid::clickCell(int row, int column) {
    const QRect cell = grid_->visualRect(grid_->model()->index(row, column));
    // An index outside the model has no valid rectangle, so a wrong row or column fails here
    // instead of clicking somewhere else.
    QVERIFY(cell.isValid());
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// An open editor is found as the widget of the current cell. Null means that no editor is open
// there or that it is of another kind, so tests also use this to check that an editor has closed.
QLineEdit* tst_DBGrid::lineEditor() const {
    return qobject_cast<QLineEdit*>(grid_->indexWidget(grid_->currentIndex()));
}

QComboBox* tst_DBGrid::comboEditor() const {
    return qobject_cast<QComboBox*>(grid_->indexWidget(grid_->currentIndex()));
}

// Reads the file and not the table, so an edit that has not been posted does not show up. Rows
// keep their place on file: a renamed medicine stays where it was, and a new one comes last.
std::vector<TableFixture::Row> tst_DBGrid::medicinesOnFile() const {
    return fixture_->rows(schema::medicinesFileName());
}

QStringList tst_DBGrid::namesOnFile() const {
    QStringList names;
    for (const TableFixture::Row& row : medicinesOnFile())
        names << row[0].toString();
    return names;
}

// ---- showing ------------------------------------------------------------------

void tst_DBGrid::closedShowsOneEmptyUntitledColumnAndRow() {
    // The same model pointer is used before opening and after closing, so the grid has to keep its
    // model and reset it rather than replace it.
    const QAbstractItemModel* model = grid_->model();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->columnCount(), 1);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString());
    QCOMPARE(model->data(model->index(0, 0)).toString(), QString());

    // Opening and closing again must lead back to the placeholder cell, with no columns, titles or
    // row mark left over.
    addSmallStore(*fixture_);
    openTables();
    lekar().Close();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->columnCount(), 1);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString());
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QString());
}

void tst_DBGrid::openShowsVisibleFieldsUnderDisplayNames() {
    addSmallStore(*fixture_);
    openTables();
    const QAbstractItemModel* model = grid_->model();
    QStringList titles;
    // Comparing the whole list checks the number and order of the columns along with their titles.
    for (int column = 0; column < model->columnCount(); ++column)
        titles << model->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(titles, kTitles);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(grid_->currentIndex().row(), 0);
}

void tst_DBGrid::cellsShowDisplayTextsAligned() {
    QLocale::setDefault(russian());
    addSmallStore(*fixture_);
    openTables();
    const QAbstractItemModel* model = grid_->model();
    auto cell = [model](int row, int column) {
        return model->data(model->index(row, column)).toString();
    };
    QCOMPARE(cell(0, kNazvan1), QStringLiteral("Аспирин"));
    QCOMPARE(cell(0, kKategor), QStringLiteral("Анальгетики"));
    // Formatting the expected text through the locale avoids fixing the currency sign; the next
    // check then pins the decimal comma and the two decimals.
    QCOMPARE(cell(0, kCena), QLocale().toCurrencyString(245.5));
    QVERIFY(cell(0, kCena).contains(QStringLiteral("245,50")));
    QCOMPARE(cell(0, kOstat), QStringLiteral("640"));
    QCOMPARE(cell(2, kNazvan3), QString());
    QCOMPARE(cell(2, kOstat), QString());

    auto alignment = [model](int column) {
        // The mask removes the vertical flags, so only left or right is compared.
        return Qt::Alignment(model->data(model->index(0, column), Qt::TextAlignmentRole).toInt()) &
               Qt::AlignHorizontal_Mask;
    };
    QCOMPARE(alignment(kNazvan1), Qt::AlignLeft);
    QCOMPARE(alignment(kKategor), Qt::AlignLeft);
    QCOMPARE(alignment(kCena), Qt::AlignRight);
    QCOMPARE(alignment(kOstat), Qt::AlignRight);
}

void tst_DBGrid::columnsAsWideAsDisplayWidthOrTitle() {
    addSmallStore(*fixture_);
    // Set before opening so that the small width is already in place when the columns get their
    // sizes.
    module_->tabLekarOstat->DisplayWidth = 1;
    openTables();
    const QFontMetrics metrics(grid_->font());
    const QFontMetrics titles(grid_->horizontalHeader()->font());
    // 40 characters against 30.
    QVERIFY(grid_->columnWidth(kNazvan3) > grid_->columnWidth(kNazvan1));
    QVERIFY(grid_->columnWidth(kNazvan1) >= 30 * metrics.averageCharWidth());
    // The price column must fit its own 10 characters and still be clearly narrower than a name
    // column of 30.
    QVERIFY(grid_->columnWidth(kCena) >= 10 * metrics.averageCharWidth());
    QVERIFY(grid_->columnWidth(kCena) < 30 * metrics.averageCharWidth());
    // One character is narrower than the title "Ostat".
    QVERIFY(grid_->columnWidth(kOstat) >= titles.horizontalAdvance(QStringLiteral("Ostat")));

    // A post reads the rows again; the user's width stays.
    grid_->setColumnWidth(kNazvan1, 77);
    clickCell(0, kCena);
    type(QStringLiteral("1"));
    press(Qt::Key_Return);
    press(Qt::Key_Down);
    // Shows that the record really was posted; without a post, an unchanged width would prove
    // nothing.
    QCOMPARE(lekar().state(), Table::State::Browse);
    QCOMPARE(grid_->columnWidth(kNazvan1), 77);
}

void tst_DBGrid::indicatorFollowsState() {
    addSmallStore(*fixture_);
    openTables();
    const QAbstractItemModel* model = grid_->model();
    // Collects the mark of every row, so a mark left behind on a row that is no longer current
    // fails the comparison too.
    auto marks = [model] {
        QStringList result;
        for (int row = 0; row < model->rowCount(); ++row)
            result << model->headerData(row, Qt::Vertical).toString();
        return result;
    };
    const QString browse = DBGridModel::browseMark();
    QCOMPARE(marks(), QStringList({browse, "", ""}));
    press(Qt::Key_Down);
    QCOMPARE(marks(), QStringList({"", browse, ""}));
    clickCell(1, kCena);
    type(QStringLiteral("5"));
    QCOMPARE(marks(), QStringList({"", DBGridModel::editMark(), ""}));
    // The first Escape closes the editor, the second cancels the edit of the record; only then
    // does the browse mark return.
    press(Qt::Key_Escape);
    press(Qt::Key_Escape);
    QCOMPARE(marks(), QStringList({"", browse, ""}));
    // The new row takes the place of the current one: four rows, with the insert mark on row 1 and
    // Валидол pushed down to row 2.
    press(Qt::Key_Insert);
    QCOMPARE(marks(), QStringList({"", DBGridModel::insertMark(), "", ""}));
}

// ---- a booking ------------------------------------------------------------------

void tst_DBGrid::bookOne() {
    module_->BookStock(TDataModule2::Booking::Receipt, 1, [](const QString&) {});
    QCoreApplication::processEvents();
}

void tst_DBGrid::changePriceOutside(const QString& condition) {
    if (TableFixture::onServer()) {
        test::RawServer(fixture_->aliasTarget())
            .exec(QStringLiteral("UPDATE lek_list SET \"Cena\" = 99 WHERE ") +
                  QString(condition).replace("Lek_id", "\"Lek_id\""));
        return;
    }
    QCOMPARE(RawConnection(fixture_->path(schema::medicinesFileName()))
                 .exec(QStringLiteral("UPDATE lek_list SET Cena = 99 WHERE ") + condition),
             SQLITE_OK);
}

void tst_DBGrid::aBookingShowsWhatAFreshGridShows_data() {
    QTest::addColumn<int>("record");
    // The grid scrolled to the top (0) or to the end (1) before the booking; -1 as the move left
    // it.
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("in the middle") << 25 << -1 << false << "";
    QTest::newRow("in the first rows, scrolled to the end") << 3 << 1 << false << "";
    QTest::newRow("scrolled away from it") << 25 << 0 << false << "";
    QTest::newRow("a filter on") << 12 << -1 << true << "";
    QTest::newRow("another program changed its price") << 25 << -1 << false << "price";
    QTest::newRow("the filter changed") << 12 << -1 << true << "threshold";
    QTest::newRow("the order changed") << 25 << -1 << false << "order";
}

// The grid after a booking shows what a grid filled afresh on the same tables shows.
void tst_DBGrid::aBookingShowsWhatAFreshGridShows() {
    QFETCH(int, record);
    QFETCH(int, scrolled);
    QFETCH(bool, filtered);
    QFETCH(QString, meanwhile);
    addLongStore(*fixture_);
    openTables();
    if (filtered) {
        lekar().SetFilterThreshold(65.0);
        lekar().SetFiltered(true);
    }
    lekar().SetRecNo(record);
    if (scrolled >= 0)
        grid_->verticalScrollBar()->setValue(scrolled * grid_->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const WhileClosed action(lekar(), [&] {
        if (meanwhile == "price")
            changePriceOutside(QStringLiteral("Lek_id = 25"));
        else if (meanwhile == "threshold")
            lekar().SetFilterThreshold(45.0);
        else if (meanwhile == "order")
            lekar().SetIndexName(QStringLiteral("Цена"));
    });
    bookOne();
    const Shown booked = shownBy(*grid_);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* fresh = new DBGrid;
    layout->addWidget(fresh);
    layout->addWidget(new QLineEdit);
    window.resize(window_->size());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    fresh->setFocus();
    fresh->setDataSource(&module_->dsLekar);
    QCoreApplication::processEvents();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Shown filled = shownBy(*fresh);
    QCOMPARE(booked.rows, filled.rows);
    QCOMPARE(booked.current.row(), filled.current.row());
    QCOMPARE(booked.current.column(), filled.current.column());
    QCOMPARE(booked.down, filled.down);
    QCOMPARE(booked.across, filled.across);
    QCOMPARE(booked.pixels, filled.pixels);
}

// A booking that leaves the list's view as it was keeps the grid's rows and repaints the
// booked medicine's balance and the current cell alone.
void tst_DBGrid::aBookingKeepsTheRowsAndRepaintsItsRow() {
    addLongStore(*fixture_);
    openTables();
    lekar().SetRecNo(26);
    // The first booking fills the categories' cache anew: their fields were made at the opening.
    bookOne();
    grid_->viewport()->repaint();
    const QSignalSpy resets(grid_->model(), &QAbstractItemModel::modelReset);
    test::PaintedArea area;
    grid_->viewport()->installEventFilter(&area);
    bookOne();
    QCOMPARE(resets.count(), 0);
    QCOMPARE(grid_->model()->data(grid_->model()->index(25, kOstat)).toString(), "80");
    QCOMPARE(grid_->currentIndex().row(), 25);
    QTRY_VERIFY(!area.painted.isEmpty());
    const QAbstractItemModel* model = grid_->model();
    const QRegion cells = QRegion(grid_->visualRect(model->index(25, kNazvan1))) +
                          QRegion(grid_->visualRect(model->index(25, kOstat)));
    QCOMPARE(area.painted, cells.intersected(grid_->viewport()->rect()));
}

// ---- moving -------------------------------------------------------------------

void tst_DBGrid::selectingARowMovesTheTable_data() {
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("mouse") << true;
    QTest::newRow("arrow keys") << false;
}

void tst_DBGrid::selectingARowMovesTheTable() {
    QFETCH(bool, byMouse);
    addSmallStore(*fixture_);
    openTables();
    if (byMouse) {
        clickCell(2, kNazvan1);
    } else {
        press(Qt::Key_Down);
        press(Qt::Key_Down);
    }
    // Record numbers count from 1 and grid rows from 0, so record 3 is row 2.
    QCOMPARE(lekar().RecNo(), 3);
    QCOMPARE(grid_->currentIndex().row(), 2);
    // Корвалол has no stock, so the linked stock table has to be empty; back on Валидол it must
    // offer 35. Together they show that the dependent table follows the grid's selection.
    QVERIFY(module_->tabSklad.IsEmpty());
    if (byMouse)
        clickCell(1, kNazvan1);
    else
        press(Qt::Key_Up);
    QCOMPARE(lekar().RecNo(), 2);
    QCOMPARE(module_->tabSkladOstatok->AsInteger(), 35);
}

void tst_DBGrid::farJumpShowsTheRecordInTheMiddle() {
    std::vector<TableFixture::Row> rows;
    rows.reserve(60);
    // The number is padded to two digits so that name order equals number order; unpadded, "10"
    // would sort before "2".
    for (int i = 0; i < 60; ++i)
        rows.push_back({QStringLiteral("Лекарство %1").arg(i, 2, 10, QChar(u'0')), QVariant(),
                        QVariant(), 1.0, i + 1, 1});
    fixture_->addRows(schema::medicinesFileName(), rows);
    openTables();
    auto fullyShown = [this](int row) {
        const QRect cell = grid_->visualRect(grid_->model()->index(row, 0));
        return grid_->viewport()->rect().contains(cell);
    };
    // The target must start out of view, or the jump would not have to scroll.
    QVERIFY(!fullyShown(39));
    // Record 40 is row 39. One row of tolerance is allowed around the middle, because rows need
    // not line up exactly with the centre of the viewport.
    lekar().SetRecNo(40);
    QCOMPARE(grid_->currentIndex().row(), 39);
    const int middle = grid_->rowAt(grid_->viewport()->height() / 2);
    QVERIFY2(std::abs(middle - 39) <= 1, qPrintable(QString::number(middle)));

    // A step past the edge scrolls by a row, not to the middle.
    const int bottom = grid_->rowAt(grid_->viewport()->height() - 1);
    // The row at the lower edge is record bottom + 1, so bottom + 2 is the first record beyond it.
    lekar().SetRecNo(bottom + 2);
    QVERIFY(fullyShown(bottom + 1));
    QVERIFY(grid_->rowAt(grid_->viewport()->height() / 2) > middle);
    // Up to two rows of scrolling are accepted, since the row at the edge may have been only
    // partly visible. Centring the record would have moved the list much further.
    QVERIFY(grid_->rowAt(grid_->viewport()->height() / 2) <= middle + 2);
}

// ---- editing ------------------------------------------------------------------

void tst_DBGrid::typedPricePostedWhenMovingOn() {
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, kCena);
    type(QStringLiteral("99.5"));
    QCOMPARE(lekar().state(), Table::State::Edit);
    QVERIFY(lineEditor());
    QCOMPARE(lineEditor()->text(), QStringLiteral("99.5"));
    // Return closes the editor and fills the field with 99.5, while the file still holds 245.5.
    press(Qt::Key_Return);
    QVERIFY(!lineEditor());
    QCOMPARE(module_->tabLekarCena->AsFloat(), 99.5);
    QCOMPARE(medicinesOnFile()[0][kFileCena].toDouble(), 245.5);

    // Leaving the record is what posts it; only now does the file hold 99.5.
    press(Qt::Key_Down);
    QCOMPARE(lekar().state(), Table::State::Browse);
    QCOMPARE(lekar().RecNo(), 2);
    QCOMPARE(medicinesOnFile()[0][kFileCena].toDouble(), 99.5);
    QVERIFY(boxes_->errors().isEmpty());
}

void tst_DBGrid::movesAfterAPostThatReordersTheList_data() {
    QTest::addColumn<bool>("click");
    QTest::addColumn<QString>("landsOn");
    // The renamed first medicine sorts last once posted.
    QTest::newRow("a click picks the record clicked") << true << "Корвалол";
    QTest::newRow("Ctrl+Home goes to the new first record") << false << "Валидол";
}

void tst_DBGrid::movesAfterAPostThatReordersTheList() {
    QFETCH(bool, click);
    QFETCH(QString, landsOn);
    addSmallStore(*fixture_);
    openTables();
    // The grid starts in the name column, so this renames Аспирин. Once posted, the order is
    // Валидол, Корвалол, Яд.
    type(QStringLiteral("Яд"));
    if (click)
        clickCell(2, kNazvan1);
    else
        press(Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(boxes_->errors().isEmpty());
    QCOMPARE(medicinesOnFile().at(0).at(0).toString(), QStringLiteral("Яд"));
    // The click was aimed at row 2 while Корвалол stood there. The post moves Корвалол to row 1
    // and puts Яд on row 2, so going by the row number after the post would pick the wrong record.
    QCOMPARE(module_->tabLekarNazvan1->AsString(), landsOn);
    // The grid's current row and the table's position have to agree again after the reordering.
    QCOMPARE(grid_->currentIndex().row(), lekar().RecNo() - 1);
}

void tst_DBGrid::clickOnAnotherRowEditsTheCellClicked_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("pendingRename");
    QTest::newRow("Название-2") << kNazvan2 << false;
    QTest::newRow("Название-3") << kNazvan3 << false;
    // The renamed first medicine sorts last once posted: the rows move under the click.
    QTest::newRow("Название-2 while the post reorders the list") << kNazvan2 << true;
}

void tst_DBGrid::clickOnAnotherRowEditsTheCellClicked() {
    QFETCH(int, column);
    QFETCH(bool, pendingRename);
    addSmallStore(*fixture_);
    openTables();
    // Makes Валидол current, so a name typed next belongs to row 1 on file.
    press(Qt::Key_Down);
    if (pendingRename)
        type(QStringLiteral("Яд"));
    // With a pending rename the order becomes Аспирин, Корвалол, Яд, so the Корвалол clicked on
    // row 2 ends up on row 1. The column must stay the one clicked.
    clickCell(2, column);
    if (pendingRename) {
        // The pending name goes into the column it was typed in, not the one clicked.
        QCOMPARE(medicinesOnFile().at(1).at(kNazvan1).toString(), QStringLiteral("Яд"));
        QCOMPARE(medicinesOnFile().at(1).at(kNazvan2).toString(), QStringLiteral("таблетки"));
    }
    QCOMPARE(grid_->currentIndex().column(), column);
    QCOMPARE(grid_->currentIndex().row(), lekar().RecNo() - 1);
    // Remembers the record by its medicine number, since its row can change with every post.
    const int medicine = module_->tabLekarLek_id->AsInteger();
    const QString name = module_->tabLekarNazvan1->AsString();
    type(QStringLiteral("Новое"));
    press(Qt::Key_Return);
    press(Qt::Key_Up);
    QVERIFY(boxes_->errors().isEmpty());
    const std::vector<TableFixture::Row> rows = medicinesOnFile();
    // Searches by that number because rows on file do not follow the order shown in the grid.
    const auto stored = std::find_if(rows.begin(), rows.end(), [&](const TableFixture::Row& row) {
        return row[kFileLekId].toInt() == medicine;
    });
    QVERIFY(stored != rows.end());
    QCOMPARE(stored->at(column).toString(), QStringLiteral("Новое"));
    // An unchanged name shows that the text went into the clicked column and not into the first
    // one.
    QCOMPARE(stored->at(kNazvan1).toString(), name);
}

void tst_DBGrid::escapeRevertsThenCancels() {
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, kCena);
    type(QStringLiteral("7"));
    QCOMPARE(lineEditor()->text(), QStringLiteral("7"));
    // Discards only the editor's text: the cell shows the old price again, but the record stays in
    // Edit until the second Escape cancels it.
    press(Qt::Key_Escape);
    QVERIFY(!lineEditor());
    QCOMPARE(grid_->model()->data(grid_->currentIndex()).toString(),
             QLocale().toCurrencyString(245.5));
    QCOMPARE(lekar().state(), Table::State::Edit);
    press(Qt::Key_Escape);
    QCOMPARE(lekar().state(), Table::State::Browse);
    QCOMPARE(module_->tabLekarCena->AsFloat(), 245.5);
    QCOMPARE(medicinesOnFile()[0][kFileCena].toDouble(), 245.5);
}

void tst_DBGrid::untouchedNewRecordCancelledWhenLeft_data() {
    QTest::addColumn<QString>("how");
    // The expected record number counts after the blank row is gone. With the blank on row 1, Down
    // reaches Валидол, record 2 again, and a click on row 3 of the four reaches Корвалол, record
    // 3.
    QTest::addColumn<int>("recNo");
    QTest::newRow("down") << "down" << 2;
    QTest::newRow("up") << "up" << 1;
    QTest::newRow("focus elsewhere") << "focus" << 2;
    QTest::newRow("click another row") << "click" << 3;
}

void tst_DBGrid::untouchedNewRecordCancelledWhenLeft() {
    QFETCH(QString, how);
    QFETCH(int, recNo);
    addSmallStore(*fixture_);
    openTables();
    press(Qt::Key_Down);
    press(Qt::Key_Insert);
    QCOMPARE(lekar().state(), Table::State::Insert);
    // The blank row counts in the grid at once, although nothing has been written to the file.
    QCOMPARE(grid_->model()->rowCount(), 4);
    QCOMPARE(grid_->currentIndex().row(), 1);
    if (how == "down")
        press(Qt::Key_Down);
    else if (how == "up")
        press(Qt::Key_Up);
    else if (how == "focus")
        other_->setFocus();
    else
        clickCell(3, kNazvan1);
    QCOMPARE(lekar().state(), Table::State::Browse);
    QCOMPARE(grid_->model()->rowCount(), 3);
    QCOMPARE(lekar().RecNo(), recNo);
    QCOMPARE(grid_->currentIndex().row(), recNo - 1);
    // The blank record must leave no trace on file, and dropping it must not raise an error about
    // its empty price.
    QCOMPARE(medicinesOnFile().size(), size_t(3));
    QVERIFY(boxes_->errors().isEmpty());
}

void tst_DBGrid::changedNewRecordWithoutPriceStays() {
    addSmallStore(*fixture_);
    openTables();
    press(Qt::Key_Insert);
    // The typed name turns the blank into a changed record, so leaving it tries to post instead of
    // cancelling.
    type(QStringLiteral("Новое"));
    press(Qt::Key_Down);
    QCOMPARE(boxes_->errors(), QStringList{QStringLiteral("Field 'Цена' must have a value.")});
    QCOMPARE(lekar().state(), Table::State::Insert);
    QCOMPARE(module_->tabLekarNazvan1->AsString(), QStringLiteral("Новое"));
    // After the refusal the grid stays on the new row and moves to the price column, the field
    // that the message names.
    QCOMPARE(grid_->currentIndex(), grid_->model()->index(0, kCena));
    QCOMPARE(medicinesOnFile().size(), size_t(3));

    // Leaving the grid keeps a changed new record.
    other_->setFocus();
    // The same change of focus cancels an untouched new record; here the typed name must survive
    // it.
    QCOMPARE(lekar().state(), Table::State::Insert);
}

void tst_DBGrid::newMedicineNamedPricedPostedThenDeleted() {
    addSmallStore(*fixture_);
    openTables();
    press(Qt::Key_Down);
    press(Qt::Key_Insert);
    type(QStringLiteral("Бинт"));
    // Three steps are enough because Tab passes over Категория: Название-2, Название-3, then the
    // price. The first one also ends the editor holding the name.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(grid_->currentIndex().column(), kCena);
    type(QStringLiteral("19.9"));
    press(Qt::Key_Return);
    press(Qt::Key_Up);
    QVERIFY(boxes_->errors().isEmpty());
    QCOMPARE(lekar().state(), Table::State::Browse);
    // The next free number, and the category of the medicine it was started beside.
    QCOMPARE(medicinesOnFile().back(),
             TableFixture::Row({"Бинт", QVariant(), QVariant(), 19.9, 4, 2}));

    // By name, Бинт sorts between Аспирин and Валидол and so is record 2, although it comes last
    // on file.
    lekar().SetRecNo(2);
    QCOMPARE(module_->tabLekarNazvan1->AsString(), QStringLiteral("Бинт"));
    grid_->setFocus();
    // No answer is set beforehand, so this relies on RecordingDialogs accepting the question by
    // default.
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(medicinesOnFile().size(), size_t(3));
}

void tst_DBGrid::downOnLastRowAppendsOnce() {
    addSmallStore(*fixture_);
    openTables();
    press(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(lekar().RecNo(), 3);
    // Down has nowhere to go from the last record, so it starts a new one below.
    press(Qt::Key_Down);
    QCOMPARE(lekar().state(), Table::State::Insert);
    QCOMPARE(grid_->model()->rowCount(), 4);
    QCOMPARE(grid_->currentIndex().row(), 3);
    // From a blank row another Down must not pile up a second blank; the count stays at 4.
    press(Qt::Key_Down);
    QCOMPARE(grid_->model()->rowCount(), 4);
    // The blank was never filled in, so moving up cancels it and returns to the third medicine.
    press(Qt::Key_Up);
    QCOMPARE(lekar().state(), Table::State::Browse);
    QCOMPARE(lekar().RecNo(), 3);
}

void tst_DBGrid::controlDeleteAsksFirst_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("OK") << true << QStringList{"Аспирин", "Корвалол"};
    QTest::newRow("Cancel") << false << QStringList{"Аспирин", "Валидол", "Корвалол"};
}

void tst_DBGrid::controlDeleteAsksFirst() {
    QFETCH(bool, answer);
    QFETCH(QStringList, names);
    addSmallStore(*fixture_);
    openTables();
    press(Qt::Key_Down);
    // Has to be set before the key press, since the question is answered while that key is being
    // handled.
    boxes_->confirmAnswer = answer;
    press(Qt::Key_Delete, Qt::ControlModifier);
    // Compares the whole list, so the question must come exactly once whether the answer is yes or
    // no.
    QCOMPARE(boxes_->texts(RecordingDialogs::Kind::ConfirmDelete),
             QStringList{QStringLiteral("Delete record?")});
    QCOMPARE(namesOnFile(), names);
    QCOMPARE(grid_->model()->rowCount(), int(names.size()));
}

void tst_DBGrid::tabMovesBetweenEditableColumns_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // Column 3 is read-only, so Tab goes from 2 to 4 and Backtab from 4 to 2. At either end the
    // cell stays put instead of wrapping round.
    QTest::newRow("over Категория") << kNazvan3 << int(Qt::Key_Tab) << kCena;
    QTest::newRow("back over Категория") << kCena << int(Qt::Key_Backtab) << kNazvan3;
    QTest::newRow("to Ostat") << kCena << int(Qt::Key_Tab) << kOstat;
    QTest::newRow("stays at the end") << kOstat << int(Qt::Key_Tab) << kOstat;
    QTest::newRow("stays at the start") << kNazvan1 << int(Qt::Key_Backtab) << kNazvan1;
}

void tst_DBGrid::tabMovesBetweenEditableColumns() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, start);
    press(key);
    QCOMPARE(grid_->currentIndex(), grid_->model()->index(0, expected));
    // Tab must not pass the focus on to the line edit below the grid, not even in the last column.
    QVERIFY(grid_->hasFocus());
}

void tst_DBGrid::kategoriyaIsReadOnly() {
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, kKategor);
    type(QStringLiteral("x"));
    press(Qt::Key_F2);
    // Asks for any widget in the cell, so it would catch an editor of whatever kind.
    QVERIFY(!grid_->indexWidget(grid_->currentIndex()));
    QCOMPARE(lekar().state(), Table::State::Browse);
}

void tst_DBGrid::ostatOffersTheStockRecordsShown() {
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, kOstat);
    type(QStringLiteral("5"));
    // Typing does not open the list in this column; F2 does.
    QVERIFY(!comboEditor());
    press(Qt::Key_F2);
    QComboBox* box = comboEditor();
    QVERIFY(box);
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    // Only the stock linked to the current medicine is offered; the 35 belongs to Валидол and must
    // not appear.
    QCOMPARE(offered, QStringList({"640", "12"}));
    // Opening the list alone does not start an edit; a choice from it does.
    QCOMPARE(lekar().state(), Table::State::Browse);
}

void tst_DBGrid::ostatChoiceWritesLekId() {
    addSmallStore(*fixture_);
    // Unlinked, the stock table shows every record, so the choice can name another medicine.
    module_->tabSklad.SetMasterSource(nullptr, QString());
    openTables();
    clickCell(0, kOstat);
    press(Qt::Key_F2);
    QComboBox* box = comboEditor();
    QVERIFY(box);
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->currentText(), QStringLiteral("640"));
    // The list opens with some delay, and the keys below are sent to its view, so the test waits
    // until it is visible.
    QTRY_VERIFY(box->view()->isVisible());
    // Two steps lead from 640 over 12 to 35, a stock record that belongs to medicine 2.
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    QCOMPARE(lekar().state(), Table::State::Edit);
    // The choice writes the medicine number of the chosen record, not its quantity. The column
    // then shows 35, found through the new number.
    QCOMPARE(module_->tabLekarLek_id->AsInteger(), 2);
    QCOMPARE(module_->tabLekarOstat->DisplayText(), QStringLiteral("35"));
    QCOMPARE(grid_->model()->data(grid_->model()->index(0, kOstat)).toString(),
             QStringLiteral("35"));
    // Return in the list commits and closes the editor at once, with no need to leave the cell.
    QVERIFY(!comboEditor());
    QCOMPARE(grid_->model()->headerData(0, Qt::Vertical).toString(), DBGridModel::editMark());
}

void tst_DBGrid::priceFollowsLocaleDecimalSeparator_data() {
    // Each locale accepts only its own separator: "12.5" is refused under Russian, neither
    // converted nor read as some other number.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ru comma") << russian() << "12,5" << true;
    QTest::newRow("ru point") << russian() << "12.5" << false;
    QTest::newRow("en point") << english() << "12.5" << true;
    QTest::newRow("en comma") << english() << "12,5" << false;
}

void tst_DBGrid::priceFollowsLocaleDecimalSeparator() {
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // Set before the tables open, so that the grid and its editor work under the tested locale
    // from the start.
    QLocale::setDefault(locale);
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, kCena);
    type(typed);
    press(Qt::Key_Return);
    if (accepted) {
        QVERIFY(boxes_->errors().isEmpty());
        QVERIFY(!lineEditor());
        QCOMPARE(module_->tabLekarCena->AsFloat(), 12.5);
        return;
    }
    QCOMPARE(boxes_->errors(),
             // No full stop after a closing quote.
             QStringList{QStringLiteral("'%1' is not a valid floating point value for field 'Цена'")
                             .arg(typed)});
    // After a refusal the editor stays open with the text as typed, so the user can correct it,
    // and the field keeps 245.5.
    QVERIFY(lineEditor());
    QCOMPARE(lineEditor()->text(), typed);
    QCOMPARE(module_->tabLekarCena->AsFloat(), 245.5);
    // The move that would post is refused the same way, and the grid stays.
    press(Qt::Key_Down);
    // One error from Return and one from Down: each attempt to commit is checked and reported
    // anew.
    QCOMPARE(boxes_->errors().size(), 2);
    QCOMPARE(lekar().RecNo(), 1);
    QVERIFY(lineEditor());
}

void tst_DBGrid::textCutToFieldSize() {
    addSmallStore(*fixture_);
    openTables();
    clickCell(0, kNazvan1);
    press(Qt::Key_F2);
    QVERIFY(lineEditor());
    // The editor's limit comes from the size of the field, so excess characters never reach the
    // table.
    QCOMPARE(lineEditor()->maxLength(), 30);
    QCOMPARE(lineEditor()->text(), QStringLiteral("Аспирин"));
    type(QString(35, u'Я'));
    press(Qt::Key_Return);
    // Of 35 letters typed, 30 remain. None of "Аспирин" is left, so typing after F2 must have
    // replaced the old text rather than added to it.
    QCOMPARE(module_->tabLekarNazvan1->AsString(), QString(30, u'Я'));
}

void tst_DBGrid::modelKeepsItsContract() {
    // Attached while the tables are closed, so it also watches the change from the placeholder
    // cell to real rows. It checks the model's signals and indexes during each step below and
    // reports a violation as a test failure.
    QAbstractItemModelTester tester(grid_->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    addSmallStore(*fixture_);
    openTables();
    clickCell(1, kCena);
    type(QStringLiteral("3"));
    press(Qt::Key_Return);
    press(Qt::Key_Down);
    press(Qt::Key_Insert);
    type(QStringLiteral("Новое"));
    press(Qt::Key_Escape);
    // The first Escape drops the editor's text, the second removes the new row.
    press(Qt::Key_Escape);
    press(Qt::Key_End, Qt::ControlModifier);
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    // The blank row from the append is already cancelled, so this deletes Корвалол and leaves two
    // rows.
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(grid_->model()->rowCount(), 2);
    // Closing drops a pending edit with its open editor.
    clickCell(0, kNazvan1);
    type(QStringLiteral("9"));
    lekar().Close();
    QCOMPARE(grid_->model()->rowCount(), 1);
}

void tst_DBGrid::modelWritesTheCurrentRecordThroughItsFields_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("written");
    // The standard error box the refusal shows, if any.
    QTest::addColumn<QString>("error");
    QTest::newRow("price") << 0 << kCena << QVariant("12.5") << true << QString();
    QTest::newRow("price in the wrong format")
        << 0 << kCena << QVariant("12,5") << false
        << "'12,5' is not a valid floating point value for field 'Цена'";
    QTest::newRow("Ostat takes a stock record's key")
        << 0 << kOstat << QVariant(2) << true << QString();
    QTest::newRow("Ostat with a key out of the key field's range")
        << 0 << kOstat << QVariant(40000) << false
        << "40000 is not a valid value for field 'Lek_id'. The allowed range is -32768 to 32767.";
    QTest::newRow("not the current record") << 1 << kCena << QVariant("12.5") << false << QString();
    QTest::newRow("read-only Категория") << 0 << kKategor << QVariant("x") << false << QString();
}

void tst_DBGrid::modelWritesTheCurrentRecordThroughItsFields() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(bool, written);
    QFETCH(QString, error);
    addSmallStore(*fixture_);
    openTables();
    QAbstractItemModel* model = grid_->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex index = model->index(row, column);
    bool result = false;
    // As any view or proxy calls it: what the table refuses is reported, never raised into Qt.
    try {
        result = model->setData(index, value);
    } catch (...) {
        QFAIL("setData let an exception out");
    }
    QCOMPARE(result, written);
    QCOMPARE(boxes_->errors(), error.isEmpty() ? QStringList() : QStringList{error});
    if (written) {
        QCOMPARE(lekar().state(), Table::State::Edit);
        QCOMPARE(model->data(index, Qt::EditRole).toString(), value.toString());
    } else {
        QCOMPARE(module_->tabLekarCena->AsFloat(), 245.5);
    }
    if (!written && error.isEmpty())
        QCOMPARE(lekar().state(), Table::State::Browse);
    // The record is written when it is posted, not before.
    QCOMPARE(medicinesOnFile()[0][kFileCena].toDouble(), 245.5);
}

void tst_DBGrid::modelAddsAndRemovesAtTheCurrentRecordOnly_data() {
    QTest::addColumn<bool>("insert");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("onFile");
    QTest::addColumn<bool>("readOnly");
    // The standard error box the refusal shows, if any.
    QTest::addColumn<QString>("error");
    const QStringList all{"Аспирин", "Валидол", "Корвалол"};
    const QString readOnly = QStringLiteral("tabLekar: Cannot modify a read-only dataset.");
    // The second medicine is current.
    QTest::newRow("insert before the current record")
        << true << 1 << true << 4 << all << false << QString();
    QTest::newRow("append") << true << 3 << true << 4 << all << false << QString();
    QTest::newRow("insert elsewhere") << true << 0 << false << 3 << all << false << QString();
    QTest::newRow("insert into a read-only table")
        << true << 1 << false << 3 << all << true << readOnly;
    QTest::newRow("remove the current record")
        << false << 1 << true << 2 << QStringList{"Аспирин", "Корвалол"} << false << QString();
    QTest::newRow("remove another") << false << 2 << false << 3 << all << false << QString();
    QTest::newRow("remove from a read-only table")
        << false << 1 << false << 3 << all << true << readOnly;
}

void tst_DBGrid::modelAddsAndRemovesAtTheCurrentRecordOnly() {
    QFETCH(bool, insert);
    QFETCH(int, row);
    QFETCH(bool, done);
    QFETCH(int, rows);
    QFETCH(QStringList, onFile);
    QFETCH(bool, readOnly);
    QFETCH(QString, error);
    addSmallStore(*fixture_);
    lekar().ReadOnly = readOnly;
    openTables();
    lekar().SetRecNo(2);
    QAbstractItemModel* model = grid_->model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    bool result = false;
    try {
        result = insert ? model->insertRow(row) : model->removeRow(row);
    } catch (...) {
        QFAIL("the model let an exception out");
    }
    QCOMPARE(result, done);
    QCOMPARE(boxes_->errors(), error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(lekar().state(), insert && done ? Table::State::Insert : Table::State::Browse);
    if (insert && done)
        QCOMPARE(lekar().CurrentRow(), row);
    QCOMPARE(namesOnFile(), onFile);
    // Asking first is the business of the key that deletes.
    QVERIFY(boxes_->texts(RecordingDialogs::Kind::ConfirmDelete).isEmpty());
}

QTEST_MAIN(tst_DBGrid)
#include "tst_dbgrid.moc"
