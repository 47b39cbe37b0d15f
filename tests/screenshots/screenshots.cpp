// Renders the windows and controls on demo data into PNG files under the build tree,
// for looking at them (`make screenshot`); nothing here asserts pixels, and ctest
// does not run it.
#include "data/Unit2.h"
#include "data/schema/StandardTables.h"
#include "tests/support/RawConnection.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "tools/DemoTables.h"
#include "ui/card/StockCard.h"
#include "ui/controls/BarChart.h"
#include "ui/controls/DBGrid.h"
#include "ui/controls/DBNavigator.h"
#include "ui/main/Unit1.h"
#include "ui/report/Unit3.h"

#include <QtTest>
#include <QtWidgets>

using apteka::test::TableFixture;

class Screenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void reportWindow();
    void stockCard();
    void grid();
    void navigator();
    void chart();

private:
    void save(QWidget* window, const QString& name);
    QDir target_;
};

void Screenshots::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Has to be an absolute path when set: mainWindow still saves a picture after changing the
    // current directory, and a relative target_ would then point elsewhere.
    target_ = QDir(qEnvironmentVariable("APTEKA_BINARY_DIR", QDir::currentPath()));
    QVERIFY(target_.mkpath(QStringLiteral("screenshots")));
    QVERIFY(target_.cd(QStringLiteral("screenshots")));
}

void Screenshots::save(QWidget* window, const QString& name) {
    // A failed QVERIFY returns from this helper only, so the calling slot goes on to its next
    // picture with the test marked as failed.
    QVERIFY(window->grab().save(target_.filePath(name)));
}

void Screenshots::mainWindow() {
    const QString previous = QDir::currentPath();
    TableFixture fixture;
    apteka::tools::fillDemoTables(*fixture.storage());
    apteka::test::RecordingDialogs dialogs;
    DataModule2 = new TDataModule2;
    Form1 = new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    save(Form1, QStringLiteral("main-closed.png"));
    QTest::mouseClick(Form1->findChild<QPushButton*>(QStringLiteral("btnOpen2")), Qt::LeftButton);
    DataModule2->tabLekar.SetRecNo(4);
    save(Form1, QStringLiteral("main-open.png"));

    // A receipt of 25 for the sixth medicine.
    DataModule2->tabLekar.SetRecNo(6);
    auto* quantity = Form1->findChild<QLineEdit*>(QStringLiteral("edKolic"));
    quantity->setText(QStringLiteral("25"));
    QTest::mouseClick(Form1->findChild<QPushButton*>(QStringLiteral("btnVipolnit")),
                      Qt::LeftButton);
    save(Form1, QStringLiteral("main-after-receipt.png"));

    // The report window over the main window, as the clerk sees it when it is open.
    QDir::setCurrent(qEnvironmentVariable("APTEKA_SOURCE_DIR") + QStringLiteral("/share"));
    TForm3 report;
    QPixmap screen = Form1->grab();
    QPainter painter(&screen);
    painter.drawPixmap((screen.width() - report.width()) / 2,
                       (screen.height() - report.height()) / 2, report.grab());
    painter.end();
    QVERIFY(screen.save(target_.filePath(QStringLiteral("report-over-main.png"))));
    delete Form1;
    Form1 = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    QDir::setCurrent(previous);
}

void Screenshots::reportWindow() {
    const QString previous = QDir::currentPath();
    QDir::setCurrent(qEnvironmentVariable("APTEKA_SOURCE_DIR") + QStringLiteral("/share"));
    apteka::test::RecordingDialogs dialogs;
    TForm3 report;
    // Only the construction of TForm3 runs inside share; the earlier directory is back before the
    // window is shown.
    QDir::setCurrent(previous);
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    save(&report, QStringLiteral("report.png"));
}

// The card of the sixth medicine after a few bookings, a reversal and a balance changed by
// another program.
void Screenshots::stockCard() {
    TableFixture fixture;
    apteka::tools::fillDemoTables(*fixture.storage());
    apteka::test::RecordingDialogs dialogs;
    DataModule2 = new TDataModule2;
    Form1 = new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QTest::mouseClick(Form1->findChild<QPushButton*>(QStringLiteral("btnOpen2")), Qt::LeftButton);
    DataModule2->tabLekar.SetRecNo(6);
    const auto book = [](const char* button, int quantity) {
        Form1->findChild<QRadioButton*>(QString::fromLatin1(button))->setChecked(true);
        Form1->findChild<QLineEdit*>(QStringLiteral("edKolic"))->setText(QString::number(quantity));
        QTest::mouseClick(Form1->findChild<QPushButton*>(QStringLiteral("btnVipolnit")),
                          Qt::LeftButton);
    };
    const auto card = [] { return Form1->findChild<apteka::ui::StockCard*>(); };
    book("rbPrixod", 25);
    book("rbRasxod", 10);
    Form1->showStockCard();
    QTest::mouseClick(card()->findChild<QPushButton*>(QStringLiteral("btnStorno")), Qt::LeftButton);
    card()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(apteka::test::RawConnection(fixture.path(QStringLiteral("sklad.db")))
                 .exec(QStringLiteral("UPDATE sklad SET Ostatok = Ostatok + 40 WHERE Lek_id = %1")
                           .arg(DataModule2->tabLekarLek_id->AsInteger())),
             SQLITE_OK);
    book("rbRasxod", 5);
    book("rbPrixod", 12);
    Form1->showStockCard();
    QVERIFY(QTest::qWaitForWindowExposed(card()));
    save(card(), QStringLiteral("stock-card.png"));
    delete Form1;
    Form1 = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
}

void Screenshots::grid() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TableFixture fixture;
    apteka::tools::fillDemoTables(*fixture.storage());
    apteka::test::RecordingDialogs dialogs;
    TDataModule2 module;
    apteka::ui::DBGrid grid;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    grid.setFont(font);
    grid.resize(954, 217);
    grid.setDataSource(&module.dsLekar);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    module.tabLekar.Open();
    module.tabKategor.Open();
    module.tabSklad.Open();
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Down);
    save(&grid, QStringLiteral("dbgrid-browse.png"));
    const QRect price = grid.visualRect(grid.model()->index(2, 4));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, price.center());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1"));
    save(&grid, QStringLiteral("dbgrid-edit.png"));
}

void Screenshots::navigator() {
    TableFixture fixture;
    apteka::tools::fillDemoTables(*fixture.storage());
    TDataModule2 module;
    apteka::ui::DBNavigator navigator;
    navigator.resize(770, 25);
    navigator.setDataSource(&module.dsLekar);
    module.tabLekar.Open();
    module.tabLekar.Next();
    save(&navigator, QStringLiteral("dbnavigator.png"));
}

// Dense labels left out, a bar below zero, no-stock gaps, then a zoom.
void Screenshots::chart() {
    apteka::ui::BarChart chart;
    chart.resize(953, 265);
    std::vector<apteka::ui::ChartPoint> points{{1, 120, "1", true}, {2, 0, "2", true},
                                               {4, 640, "4", true}, {5, 0, "5", false},
                                               {6, 250, "6", true}, {9, -300, "9", true}};
    for (int x = 20; x < 400; ++x)
        points.push_back({double(x), double((x * 37) % 900), QString::number(x), x % 7 != 0});
    chart.series()->setPoints(points);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    save(&chart, QStringLiteral("dbchart-dense.png"));
    const QPoint from = chart.plotArea().topLeft() + QPoint(10, 10);
    const QPoint to = from + QPoint(120, 150);
    QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&chart, (from + to) / 2);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);
    save(&chart, QStringLiteral("dbchart-zoomed.png"));
}

QTEST_MAIN(Screenshots)
#include "screenshots.moc"
