// A disk that fails during the button's receipt: the standard error box names the file, the
// balance stays, and the window books again once the disk works.
#include "data/Unit2.h"
#include "tests/support/FaultyVfs.h"
#include "tests/support/FormControl.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/main/Unit1.h"

#include <QtTest>
#include <QtWidgets>

using apteka::test::FaultyVfs;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;
using Call = FaultyVfs::Call;

class tst_FaultBox : public QObject {
    Q_OBJECT
private slots:
    void failedReceiptShowsTheErrorBoxAndTheWindowGoesOn_data();
    void failedReceiptShowsTheErrorBoxAndTheWindowGoesOn();

private:
    template <class T> T* control(const char* name) { return formControl<T>(Form1, name); }
    void receipt(const QString& quantity);
};

// The old quantity is deleted before typing, or the keys would be added to what the box still
// holds: a second "5" could make 55.
void tst_FaultBox::receipt(const QString& quantity) {
    QTest::mouseClick(control<QRadioButton>("rbPrixod"), Qt::LeftButton);
    control<QLineEdit>("edKolic")->selectAll();
    QTest::keyClick(control<QLineEdit>("edKolic"), Qt::Key_Delete);
    QTest::keyClicks(control<QLineEdit>("edKolic"), quantity);
    QTest::mouseClick(control<QPushButton>("btnVipolnit"), Qt::LeftButton);
}

void tst_FaultBox::failedReceiptShowsTheErrorBoxAndTheWindowGoesOn_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("resultCode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("disk full") << int(Call::Write) << SQLITE_FULL << "database or disk is full";
    // This code and the next are extended forms of SQLITE_IOERR, and SQLite has one text for the
    // whole family, so both rows expect the same reason.
    QTest::newRow("sync fails") << int(Call::Sync) << SQLITE_IOERR_FSYNC << "disk I/O error";
    QTest::newRow("journal cannot go at the commit")
        << int(Call::Delete) << SQLITE_IOERR_DELETE << "disk I/O error";
}

void tst_FaultBox::failedReceiptShowsTheErrorBoxAndTheWindowGoesOn() {
    QFETCH(int, call);
    QFETCH(int, resultCode);
    QFETCH(QString, reason);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TableFixture fixture;
    fixture.addCategory({1, "Анальгетики"});
    fixture.addMedicine({"Цитрамон", "таблетки", "", 25.0, 1, 1});
    fixture.addStock({10, "А-1", 1});
    RecordingDialogs dialogs;
    FaultyVfs vfs;
    // The window and the data module go before the VFS.
    auto dataModule = std::make_unique<TDataModule2>();
    DataModule2 = dataModule.get();
    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(control<QPushButton>("btnOpen2"), Qt::LeftButton);

    // The fault is set only after Open, so it strikes the booking and not the opening of the
    // tables.
    vfs.failAt(Call(call), 1, resultCode);
    receipt("5");
    vfs.clearFault();
    QVERIFY(vfs.faultHit());
    QCOMPARE(dialogs.errors(), QStringList(QStringLiteral("tabSklad: Cannot write table file "
                                                          "'%1': %2.")
                                               .arg(fixture.path("sklad.db"), reason)));
    // The stored balance and the one in the list are checked apart, since either could have kept
    // the 5 of the failed receipt.
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), 10);
    QCOMPARE(DataModule2->tabLekarOstat->AsInteger(), 10);

    dialogs.clear();
    receipt("5");
    QCOMPARE(dialogs.errors(), QStringList());
    // 10 + 5 = 15 shows that one receipt was counted; a failed one left pending and posted now
    // would give 20.
    QCOMPARE(fixture.rows("sklad.db").at(0).at(0).toInt(), 15);
    QCOMPARE(DataModule2->tabLekarOstat->AsInteger(), 15);

    // The window goes before the data module whose tables its controls show.
    form.reset();
    Form1 = nullptr;
    dataModule.reset();
    DataModule2 = nullptr;
}

QTEST_MAIN(tst_FaultBox)
#include "tst_faultbox.moc"
