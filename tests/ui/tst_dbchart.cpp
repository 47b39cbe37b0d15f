#include "data/Unit2.h"
#include "data/schema/StandardTables.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/TableFixture.h"
#include "ui/controls/DBChart.h"
#include "ui/controls/DBGrid.h"

#include <QtTest>
#include <QtWidgets>

using apteka::test::onScreen;
using apteka::test::PaintedArea;
using apteka::test::paintedWhole;
using apteka::test::TableFixture;
using apteka::ui::DBChart;

class tst_DBChart : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fillsOnOpenAndEmptiesOnClose();
    void refillsAfterAPostOnly();
    void settleByFilterRefillsEvenWhenCancelled();
    void followsTheFilterAtTheNextOpening();
    void refillShowsTheRecordInTheMiddleOfTheGrid_data();
    void refillShowsTheRecordInTheMiddleOfTheGrid();
    void pointsShowTheirOwnRecords();
    void pointsAreTheRecordsInAnyStoredOrder_data();
    void pointsAreTheRecordsInAnyStoredOrder();
    void aPostShowsWhatAFillingShows_data();
    void aPostShowsWhatAFillingShows();
    void aBookingShowsWhatAFillingShows_data();
    void aBookingShowsWhatAFillingShows();
    void aBookingRepaintsItsBarAsTheWholeChart();

private:
    double heightOf(int lekId) const;

    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<TDataModule2> dm_;
    std::unique_ptr<DBChart> chart_;
};

void tst_DBChart::init() {
    fixture_ = std::make_unique<TableFixture>();
    fixture_->addMedicine({"Цитрамон", "", "", 25.0, 3, 1});
    fixture_->addMedicine({"Аспирин", "", "", 150.0, 1, 1});
    fixture_->addMedicine({"Бинт", "", "", 40.0, 2, 1});
    fixture_->addStock({10, "", 1});
    fixture_->addStock({0, "", 3});
    dm_ = std::make_unique<TDataModule2>();
    chart_ = std::make_unique<DBChart>();
    chart_->setValueFields("Lek_id", "Ostat", "Lek_id");
    chart_->setTable(&dm_->tabLekar);
}

void tst_DBChart::cleanup() {
    chart_.reset();
    dm_.reset();
    fixture_.reset();
}

namespace {

QStringList pointsOf(const DBChart& chart) {
    QStringList shown;
    for (qsizetype i = 0; i < chart.series()->count(); ++i) {
        const apteka::ui::ChartPoint point = chart.series()->point(i);
        shown << QStringLiteral("%1 %2 %3 %4")
                     .arg(point.x)
                     .arg(point.y)
                     .arg(point.label)
                     .arg(point.hasColour ? "coloured" : "none");
    }
    return shown;
}

} // namespace

namespace {

// The points with what the painting works out from: the extents and the labels' digits.
QStringList seriesOf(const DBChart& chart) {
    const apteka::ui::BarSeries& series = *chart.series();
    const apteka::ui::SeriesExtents& extents = series.extents();
    QStringList digits;
    for (qsizetype i = 0; i < series.count(); ++i)
        digits << QString::number(series.labelDigits(i));
    return QStringList{QStringLiteral("%1 points from %2 %3 to %4 %5")
                           .arg(extents.count)
                           .arg(extents.minX)
                           .arg(extents.minY)
                           .arg(extents.maxX)
                           .arg(extents.maxY),
                       QStringLiteral("digits ") + digits.join(' ')} +
           pointsOf(chart);
}

} // namespace

double tst_DBChart::heightOf(int lekId) const {
    for (qsizetype i = 0; i < chart_->series()->count(); ++i)
        if (chart_->series()->point(i).x == lekId)
            return chart_->series()->point(i).y;
    return -1;
}

void tst_DBChart::fillsOnOpenAndEmptiesOnClose() {
    QCOMPARE(chart_->series()->count(), 0);
    dm_->tabLekar.Open();
    QCOMPARE(chart_->series()->count(), 3);
    // Ordered by Lek_id whatever the list's order; no stock record: no colour, height 0.
    QCOMPARE(chart_->series()->point(0).x, 1.0);
    QCOMPARE(chart_->series()->point(0).y, 10.0);
    QCOMPARE(chart_->series()->point(1).label, QStringLiteral("2"));
    QVERIFY(!chart_->series()->point(1).hasColour);
    QVERIFY(chart_->series()->point(2).hasColour);
    dm_->tabLekar.Close();
    QCOMPARE(chart_->series()->count(), 0);
}

void tst_DBChart::pointsShowTheirOwnRecords() {
    // Numbers of several digits, a balance that is null, a filter that leaves one medicine out:
    // each point carries the values of its own record.
    fixture_->addMedicine({"Анальгин", "", "", 5.0, 120, 1});
    fixture_->addMedicine({"Йод", "", "", 7.5, 4567, 1});
    fixture_->addStock({QVariant(), "", 120});
    fixture_->addStock({33, "", 4567});
    // Numbers another program left: none, and one below zero.
    fixture_->addMedicine({"Бром", "", "", 3.0, QVariant(), 1});
    fixture_->addMedicine({"Вата", "", "", 2.0, -5, 1});
    DBChart byPrice;
    byPrice.setValueFields("Cena", "Ostat", "Nazvan1");
    byPrice.setTable(&dm_->tabLekar);
    dm_->tabLekar.SetFilterThreshold(100);
    dm_->tabLekar.SetFiltered(true);
    dm_->tabLekar.Open();
    QCOMPARE(pointsOf(*chart_),
             (QStringList{"-5 0 -5 none", "0 0  none", "2 0 2 none", "3 0 3 coloured",
                          "120 0 120 none", "4567 33 4567 coloured"}));
    QCOMPARE(pointsOf(byPrice),
             (QStringList{"2 0 Вата none", "3 0 Бром none", "5 0 Анальгин none",
                          "7.5 33 Йод coloured", "25 0 Цитрамон coloured", "40 0 Бинт none"}));
}

void tst_DBChart::pointsAreTheRecordsInAnyStoredOrder_data() {
    QTest::addColumn<QString>("chartedBy");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QStringList>("points");
    // Stored by number, listed by name: the numbers stand in X order as stored, the prices the
    // other way round, the categories repeat and keep the list's order.
    QTest::newRow("by number") << "Lek_id Ostat Lek_id" << false
                               << QStringList{"1 10 1 coloured", "2 0 2 none", "3 30 3 coloured",
                                              "4 0 4 none", "5 50 5 coloured"};
    QTest::newRow("by number, filtered")
        << "Lek_id Ostat Lek_id" << true
        << QStringList{"2 0 2 none", "3 30 3 coloured", "4 0 4 none", "5 50 5 coloured"};
    QTest::newRow("by price") << "Cena Ostat Nazvan1" << false
                              << QStringList{"1 50 А coloured", "2 0 Б none", "3 30 В coloured",
                                             "4 0 Г none", "5 10 Д coloured"};
    QTest::newRow("by category") << "Id_kategor Ostat Nazvan1" << false
                                 << QStringList{"1 50 А coloured", "1 30 В coloured",
                                                "1 10 Д coloured", "2 0 Б none", "2 0 Г none"};
}

void tst_DBChart::pointsAreTheRecordsInAnyStoredOrder() {
    QFETCH(QString, chartedBy);
    QFETCH(bool, filtered);
    QFETCH(QStringList, points);
    fixture_->remove(apteka::schema::medicinesFileName());
    fixture_->remove(apteka::schema::stockFileName());
    fixture_->addRows(apteka::schema::medicinesFileName(), {{"Д", "", "", 5.0, 1, 1},
                                                            {"Г", "", "", 4.0, 2, 2},
                                                            {"В", "", "", 3.0, 3, 1},
                                                            {"Б", "", "", 2.0, 4, 2},
                                                            {"А", "", "", 1.0, 5, 1}});
    fixture_->addRows(apteka::schema::stockFileName(), {{10, "", 1}, {30, "", 3}, {50, "", 5}});
    const QStringList fields = chartedBy.split(' ');
    chart_->setValueFields(fields[0], fields[1], fields[2]);
    dm_->tabLekar.SetFilterThreshold(4.5);
    dm_->tabLekar.SetFiltered(filtered);
    dm_->tabLekar.Open();
    QCOMPARE(pointsOf(*chart_), points);
}

void tst_DBChart::aPostShowsWhatAFillingShows_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("medicine");
    QTest::addColumn<bool>("pointsChange");
    // A post that leaves every point as it stands need not read the table again; any other
    // shows the records as they are now, whether its point follows the record or the chart
    // fills anew.
    QTest::newRow("a price") << "price"
                             << "Цитрамон" << false;
    QTest::newRow("a name that moves the record") << "name"
                                                  << "Цитрамон" << false;
    QTest::newRow("a name that moves it past a point of equal X")
        << "name, charted by price, equal prices"
        << "Цитрамон" << true;
    QTest::newRow("a number") << "number 19"
                              << "Цитрамон" << true;
    QTest::newRow("a number with a balance") << "number 18"
                                             << "Бинт" << true;
    QTest::newRow("a price that moves its point") << "price, charted by price"
                                                  << "Йод" << true;
    QTest::newRow("a price onto a point of equal X") << "price 30, charted by price"
                                                     << "Цитрамон" << true;
    QTest::newRow("a price that takes it out of the filter") << "price, filtered"
                                                             << "Бинт" << true;
    QTest::newRow("a price after another program changed the number")
        << "price, number changed elsewhere"
        << "Цитрамон" << true;
    // An edit read Цитрамон again as another program left it, out of the filter; the post of
    // another record then works the selection out again.
    QTest::newRow("a price beside a record read again out of the filter")
        << "price, beside one read again out of the filter"
        << "Бинт" << true;
}

void tst_DBChart::aPostShowsWhatAFillingShows() {
    QFETCH(QString, change);
    QFETCH(QString, medicine);
    QFETCH(bool, pointsChange);
    // Listed before Цитрамон, with a form of its own, and priced as Цитрамон or apart.
    fixture_->addMedicine(
        {"Йод", "раствор", "", change.endsWith("equal prices") ? 25.0 : 30.0, 4, 1});
    fixture_->addStock({5, "", 18});
    DBChart byPrice;
    byPrice.setValueFields("Cena", "Ostat", "Nazvan2");
    byPrice.setTable(&dm_->tabLekar);
    const bool charted = change.contains("charted by price");
    DBChart& chart = charted ? byPrice : *chart_;
    if (change.contains("filter")) {
        dm_->tabLekar.SetFilterThreshold(100);
        dm_->tabLekar.SetFiltered(true);
    }
    auto goTo = [](TDataModule2& dm, const QString& name) {
        for (dm.tabLekar.First(); dm.tabLekarNazvan1->AsString() != name; dm.tabLekar.Next())
            QVERIFY(!dm.tabLekar.IsLast());
    };
    dm_->tabLekar.Open();
    if (change.contains("read again")) {
        TDataModule2 elsewhere;
        elsewhere.tabLekar.Open();
        goTo(elsewhere, "Цитрамон");
        elsewhere.tabLekar.Edit();
        elsewhere.tabLekarCena->SetAsFloat(200);
        elsewhere.tabLekar.Post();
        goTo(*dm_, "Цитрамон");
        dm_->tabLekar.Edit();
        dm_->tabLekar.Cancel();
        chart.fill();
    }
    goTo(*dm_, medicine);
    if (change.endsWith("changed elsewhere")) {
        TDataModule2 elsewhere;
        elsewhere.tabLekar.Open();
        goTo(elsewhere, medicine);
        elsewhere.tabLekar.Edit();
        elsewhere.tabLekarLek_id->SetAsInteger(7);
        elsewhere.tabLekar.Post();
    }
    const int before = dm_->tabLekar.RecNo();
    QSignalSpy changes(chart.series(), &apteka::ui::BarSeries::changed);
    dm_->tabLekar.Edit();
    if (change.startsWith("number"))
        dm_->tabLekarLek_id->SetAsInteger(change.section(' ', 1).toInt());
    else if (change.startsWith("name"))
        dm_->tabLekarNazvan1->SetAsString(QStringLiteral("Анальгин"));
    else
        dm_->tabLekarCena->SetAsFloat(change.contains("read again")   ? 50
                                      : change.startsWith("price 30") ? 30
                                                                      : 200);
    dm_->tabLekar.Post();
    if (change.startsWith("name"))
        QVERIFY(dm_->tabLekar.RecNo() != before);
    QCOMPARE(!changes.isEmpty(), pointsChange);
    const QStringList afterThePost = seriesOf(chart);
    chart.fill();
    QCOMPARE(afterThePost, seriesOf(chart));
}

void tst_DBChart::aBookingShowsWhatAFillingShows_data() {
    QTest::addColumn<QString>("chartedBy");
    QTest::addColumn<QString>("medicine");
    QTest::addColumn<bool>("issue");
    QTest::addColumn<int>("quantity");
    // The list is read again after a booking: the balance's point follows it, or the chart
    // fills anew.
    QTest::newRow("a receipt") << "Lek_id Ostat Lek_id"
                               << "Аспирин" << false << 5;
    QTest::newRow("an issue of all there is") << "Lek_id Ostat Lek_id"
                                              << "Аспирин" << true << 10;
    QTest::newRow("labelled by the balance") << "Lek_id Ostat Ostat"
                                             << "Аспирин" << false << 5;
    QTest::newRow("by price, a point of equal X") << "Cena Ostat Nazvan1"
                                                  << "Аспирин" << false << 5;
    QTest::newRow("the first stock record") << "Lek_id Ostat Lek_id"
                                            << "Бинт" << false << 3;
    QTest::newRow("nothing changed") << "Lek_id Ostat Lek_id"
                                     << "Аспирин" << false << 0;
}

void tst_DBChart::aBookingShowsWhatAFillingShows() {
    QFETCH(QString, chartedBy);
    QFETCH(QString, medicine);
    QFETCH(bool, issue);
    QFETCH(int, quantity);
    fixture_->addMedicine({"Йод", "", "", 150.0, 4, 1});
    fixture_->addStock({5, "", 4});
    const QStringList fields = chartedBy.split(' ');
    chart_->setValueFields(fields[0], fields[1], fields[2]);
    dm_->tabLekar.Open();
    dm_->tabSklad.Open();
    for (dm_->tabLekar.First(); dm_->tabLekarNazvan1->AsString() != medicine; dm_->tabLekar.Next())
        QVERIFY(!dm_->tabLekar.IsLast());
    dm_->BookStock(issue ? TDataModule2::Booking::Issue : TDataModule2::Booking::Receipt, quantity,
                   [](const QString&) {});
    QCOMPARE(dm_->tabLekarNazvan1->AsString(), medicine);
    const QStringList afterTheBooking = seriesOf(*chart_);
    chart_->fill();
    QCOMPARE(afterTheBooking, seriesOf(*chart_));
}

// A booking that leaves the scales as they were repaints the bar of its medicine alone, and the
// screen shows what a painting of the whole chart shows.
void tst_DBChart::aBookingRepaintsItsBarAsTheWholeChart() {
    std::vector<TableFixture::Row> medicines;
    std::vector<TableFixture::Row> stock;
    for (int id = 4; id <= 40; ++id) {
        medicines.push_back(
            {QStringLiteral("Лекарство %1").arg(id), QVariant(), QVariant(), 1.0, id, 1});
        stock.push_back({id * 37 % 100, QString(), id});
    }
    fixture_->addRows(apteka::schema::medicinesFileName(), medicines);
    fixture_->addRows(apteka::schema::stockFileName(), stock);
    chart_->resize(953, 265);
    dm_->tabLekar.Open();
    dm_->tabSklad.Open();
    chart_->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart_.get()));
    QCoreApplication::processEvents();
    while (dm_->tabLekarLek_id->AsInteger() != 20)
        dm_->tabLekar.Next();
    PaintedArea area;
    chart_->installEventFilter(&area);

    dm_->BookStock(TDataModule2::Booking::Receipt, 7, [](const QString&) {});
    QCOMPARE(heightOf(20), 47);
    QTRY_VERIFY(!area.painted.isEmpty());
    const QRegion painted = area.painted;
    QCOMPARE(onScreen(chart_.get()), paintedWhole(chart_.get()));
    QVERIFY(painted.boundingRect().width() < chart_->width() / 10);
}

void tst_DBChart::refillsAfterAPostOnly() {
    dm_->tabLekar.Open();
    dm_->tabLekar.Delete();
    dm_->tabLekar.Next();
    dm_->tabLekar.SetIndexName(QStringLiteral("Цена"));
    dm_->tabLekar.Refresh();
    dm_->tabLekar.Edit();
    dm_->tabLekar.Cancel();
    QCOMPARE(chart_->series()->count(), 3);
    dm_->tabLekar.Edit();
    dm_->tabLekarNazvan2->SetAsString(QStringLiteral("таблетки"));
    dm_->tabLekar.Post();
    QCOMPARE(chart_->series()->count(), 2);
}

void tst_DBChart::settleByFilterRefillsEvenWhenCancelled() {
    dm_->tabLekar.Open();
    dm_->tabLekar.Delete();
    dm_->tabLekar.Edit();
    dm_->tabLekar.SetFiltered(false);
    QCOMPARE(chart_->series()->count(), 2);
}

void tst_DBChart::followsTheFilterAtTheNextOpening() {
    dm_->tabLekar.Open();
    dm_->tabLekar.SetFilterThreshold(100);
    dm_->tabLekar.SetFiltered(true);
    QCOMPARE(chart_->series()->count(), 3);
    dm_->tabLekar.Close();
    dm_->tabLekar.Open();
    QCOMPARE(chart_->series()->count(), 2);
    QCOMPARE(heightOf(1), -1.0);
}

void tst_DBChart::refillShowsTheRecordInTheMiddleOfTheGrid_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("atTheTop");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expectedTop");
    // The grid shows 10 rows. A post that keeps the record in its place, one that moves it a few
    // rows on, and one with too few records before it to come to the middle.
    QTest::newRow("kept on the bottom row") << 29 << false << QString() << 25;
    QTest::newRow("moved a few rows by the post") << 29 << false << "Лекарство 34а" << 28;
    QTest::newRow("on the top row, two records before it") << 2 << true << QString() << 0;
}

void tst_DBChart::refillShowsTheRecordInTheMiddleOfTheGrid() {
    QFETCH(int, row);
    QFETCH(bool, atTheTop);
    QFETCH(QString, name);
    QFETCH(int, expectedTop);
    for (int i = 4; i < 60; ++i)
        fixture_->addMedicine(
            {QStringLiteral("Лекарство %1").arg(i, 2, 10, QChar(u'0')), "", "", 1.0, i, 1});
    apteka::ui::DBGrid grid;
    grid.setDataSource(&dm_->dsLekar);
    dm_->tabLekar.Open();
    grid.show();
    grid.resize(600, 100);
    const int rowHeight = grid.verticalHeader()->defaultSectionSize();
    grid.resize(600, grid.height() - grid.viewport()->height() + 10 * rowHeight);
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.rowAt(grid.viewport()->height() - 1), 9);

    dm_->tabLekar.SetRecNo(row + 1);
    grid.verticalScrollBar()->setValue(atTheTop ? row : row - 9);
    dm_->tabLekar.Edit();
    if (name.isEmpty())
        dm_->tabLekarNazvan2->SetAsString(QStringLiteral("таблетки"));
    else
        dm_->tabLekar.FieldByName(QStringLiteral("Nazvan1"))->SetAsString(name);
    dm_->tabLekar.Post();
    QCOMPARE(grid.verticalScrollBar()->value(), expectedTop);
    QCOMPARE(grid.currentIndex().row(), dm_->tabLekar.CurrentRow());
}

QTEST_MAIN(tst_DBChart)
#include "tst_dbchart.moc"
