// Renders the windows on demo data into PNG files under the build tree, for
// looking at them; nothing here asserts pixels.
#include "data/Unit2.h"
#include "data/engine/StandardTables.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/main/Unit1.h"
#include "ui/report/Unit3.h"

#include <QtTest>
#include <QtWidgets>

using apteka::test::TableFixture;

class tst_Screenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void reportWindow();

private:
    void save(QWidget* window, const QString& name);
    QDir target;
};

// The pictures go to a screenshots folder under APTEKA_BINARY_DIR, or under the current directory
// when the variable is not set. mkpath also succeeds when the folder is already there, so a second
// run writes over the old pictures.
void tst_Screenshots::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    target = QDir(qEnvironmentVariable("APTEKA_BINARY_DIR", QDir::currentPath()));
    QVERIFY(target.mkpath(QStringLiteral("screenshots")));
    QVERIFY(target.cd(QStringLiteral("screenshots")));
}

// A failed save fails the test but returns only from this helper, so the caller goes on to its
// next picture.
void tst_Screenshots::save(QWidget* window, const QString& name) {
    QVERIFY(window->grab().save(target.filePath(name)));
}

void tst_Screenshots::mainWindow() {
    const QString previous = QDir::currentPath();
    // The fixture starts without tables, because the two calls below create the standard ones and
    // fill them with demo rows.
    TableFixture fixture(TableFixture::NoTables);
    apteka::engine::createStandardTables(fixture.directory());
    apteka::engine::fillDemoTables(fixture.directory());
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
    // The report is built while the current directory is the share folder of the sources. It is
    // never shown here: grab renders it off screen and the painter puts it in the middle of the
    // main window's picture.
    TForm3 report;
    QPixmap screen = Form1->grab();
    QPainter painter(&screen);
    painter.drawPixmap((screen.width() - report.width()) / 2,
                       (screen.height() - report.height()) / 2, report.grab());
    // The painter has to let go of the pixmap before it is saved.
    painter.end();
    QVERIFY(screen.save(target.filePath(QStringLiteral("report-over-main.png"))));
    // The window is deleted before the data module it works on, and both globals are cleared for
    // the next test.
    delete Form1;
    Form1 = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    QDir::setCurrent(previous);
}

void tst_Screenshots::reportWindow() {
    const QString previous = QDir::currentPath();
    QDir::setCurrent(qEnvironmentVariable("APTEKA_SOURCE_DIR") + QStringLiteral("/share"));
    apteka::test::RecordingDialogs dialogs;
    TForm3 report;
    // Only the construction of the report needs the share folder, so the directory is put back
    // before the window is shown.
    QDir::setCurrent(previous);
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report));
    save(&report, QStringLiteral("report.png"));
}

QTEST_MAIN(tst_Screenshots)
#include "tst_screenshots.moc"
