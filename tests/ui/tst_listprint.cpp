// The medicines list printed from the main window: the grid's rows in its order and filter with
// each medicine's balance and shelf, opened in the print preview by Ctrl+P and the list's menu.
// On both engines.
#include "data/Unit2.h"
#include "tests/support/FormControl.h"
#include "tests/support/ListedStoreRoom.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TableFixture.h"
#include "ui/main/Unit1.h"
#include "ui/print/DocumentOutput.h"

#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QtTest>
#include <QtWidgets>

using apteka::print::PrintDocument;
using apteka::test::RecordingDialogs;
using apteka::test::TableFixture;

namespace {

// Balance and shelf as the detail panel shows them, by name.
const QHash<QString, QStringList> kStock{{"Цитрамон", {"10", "А-1"}},
                                         {"аскорбиновая кислота", {"20", "Б-2"}},
                                         {"Парацетамол", {"", ""}},
                                         {"Ношпа", {"0", "В-3"}},
                                         {"Валидол", {"500", "Г-4"}}};

// The grid's columns before its balance: names, category and price.
constexpr int kGridTexts = 5;

// Key by key into whatever has the focus: the grid opens its cell editor at the first.
void type(const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
}

QList<QPrintPreviewDialog*> previews() {
    QList<QPrintPreviewDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(widget);
            preview && preview->isVisible())
            found << preview;
    return found;
}

} // namespace

class tst_ListPrint : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void printedRowsAreTheGridsRows_data();
    void printedRowsAreTheGridsRows();
    void headerNamesTheStoreRoom();
    void pendingEditIsPrintedAsPosted_data();
    void pendingEditIsPrintedAsPosted();
    void failingEditPrintsNothing();
    void pdfShowsTheListAndTotals();
    void shortcutAndMenuOpenThePreview_data();
    void shortcutAndMenuOpenThePreview();
    void closedListIsNotPrinted();

private:
    template <class T> T* control(const char* name) { return formControl<T>(form_, name); }
    void open() { QTest::mouseClick(control<QPushButton>("btnOpen2"), Qt::LeftButton); }
    // Each grid row's texts before its balance, then the panel's balance and shelf.
    std::vector<QStringList> gridRows();
    QWidget* grid() { return control<QWidget>("DBGrid2"); }
    void selectCell(int row, int column);

    std::unique_ptr<TableFixture> fixture_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    TForm1* form_ = nullptr;
};

void tst_ListPrint::init() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    fixture_ = std::make_unique<TableFixture>();
    apteka::test::fillListedStoreRoom(*fixture_);
    dialogs_ = std::make_unique<RecordingDialogs>();
    DataModule2 = new TDataModule2;
    form_ = Form1 = new TForm1;
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_));
}

void tst_ListPrint::cleanup() {
    for (QPrintPreviewDialog* preview : previews())
        delete preview;
    delete form_;
    Form1 = form_ = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    dialogs_.reset();
    fixture_.reset();
}

std::vector<QStringList> tst_ListPrint::gridRows() {
    const QAbstractItemModel* model = control<QTableView>("DBGrid2")->model();
    std::vector<QStringList> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < kGridTexts; ++column)
            cells << model->index(row, column).data().toString();
        rows.push_back(cells + kStock.value(cells[0]));
    }
    return rows;
}

void tst_ListPrint::selectCell(int row, int column) {
    auto* view = control<QTableView>("DBGrid2");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(row, column)).center());
}

void tst_ListPrint::printedRowsAreTheGridsRows_data() {
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<int>("count");
    for (const bool filtered : {false, true})
        for (const char* order : {"Название", "Цена", "Номер", ""})
            QTest::addRow("%s%s", *order ? order : "erased order", filtered ? ", below 100" : "")
                << QString::fromUtf8(order) << filtered << (filtered ? 3 : 5);
}

void tst_ListPrint::printedRowsAreTheGridsRows() {
    QFETCH(QString, order);
    QFETCH(bool, filtered);
    QFETCH(int, count);
    open();
    auto* sort = control<QComboBox>("cbSort");
    sort->setFocus();
    sort->lineEdit()->selectAll();
    // Keys go to the focused box, which hands them on to its line edit.
    if (order.isEmpty())
        QTest::keyClick(sort, Qt::Key_Backspace);
    else
        type(order);
    QCOMPARE(DataModule2->tabLekar.IndexName(), order);
    if (filtered)
        QTest::mouseClick(control<QCheckBox>("cbOstatok"), Qt::LeftButton);
    const std::vector<QStringList> shown = gridRows();
    QCOMPARE(int(shown.size()), count);
    const PrintDocument document = form_->listDocument();
    QCOMPARE(document.rows, shown);
    QCOMPARE(document.headerLines.value(2),
             "Порядок: " + (order.isEmpty() ? QStringLiteral("по номеру записи") : order));
    QCOMPARE(document.headerLines.value(3),
             filtered ? QStringLiteral("Отбор: лекарства с ценой меньше 100")
                      : QStringLiteral("Отбор: все лекарства"));
    QCOMPARE(document.lastLine, filtered ? QStringLiteral("Лекарств: 3, сумма остатков: 510")
                                         : QStringLiteral("Лекарств: 5, сумма остатков: 530"));
    QVERIFY(dialogs_->boxes.isEmpty());
}

// The alias with the place each engine gives its tables: the directory, or the server's URI.
void tst_ListPrint::headerNamesTheStoreRoom() {
    open();
    const PrintDocument document = form_->listDocument();
    const QString place =
        TableFixture::onServer() ? fixture_->aliasTarget() : QDir(fixture_->directory()).path();
    QCOMPARE(document.headerLines.value(0), QStringLiteral("Склад: lekbaz (%1)").arg(place));
    QVERIFY(document.headerLines.value(1).startsWith(QStringLiteral("Дата и время: ")));
}

void tst_ListPrint::pendingEditIsPrintedAsPosted_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("stored");
    QTest::newRow("a name in the list") << "DBGrid2" << 0 << "lek_list.DB" << 3;
    QTest::newRow("the shelf in the panel") << "DBEdit2" << 6 << "sklad.db" << 3;
}

// What the window shows of an edit not yet posted is printed, stored as leaving the row stores
// it.
void tst_ListPrint::pendingEditIsPrintedAsPosted() {
    QFETCH(QString, control);
    QFETCH(int, column);
    QFETCH(QString, file);
    QFETCH(int, stored);
    open();
    selectCell(2, 0);
    QCOMPARE(DataModule2->tabLekarNazvan1->AsString(), QStringLiteral("Ношпа"));
    if (auto* edit = qobject_cast<QLineEdit*>(this->control<QWidget>(qPrintable(control)))) {
        edit->setFocus();
        edit->selectAll();
    }
    type(QStringLiteral("Но-шпа"));
    const PrintDocument document = form_->listDocument();
    QVERIFY(!DataModule2->tabLekar.Editing());
    QVERIFY(!DataModule2->tabSklad.Editing());
    QCOMPARE(document.rows.at(2).value(column), QStringLiteral("Но-шпа"));
    const int field = file == "sklad.db" ? 1 : 0;
    QCOMPARE(fixture_->rows(file).at(size_t(stored)).at(size_t(field)).toString(),
             QStringLiteral("Но-шпа"));
    QVERIFY(dialogs_->boxes.isEmpty());
}

// A new medicine without its price cannot be stored: the error box, and no preview.
void tst_ListPrint::failingEditPrintsNothing() {
    open();
    selectCell(0, 0);
    QTest::keyClick(grid(), Qt::Key_Insert);
    type(QStringLiteral("Анальгин"));
    QTest::keyClick(form_, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(dialogs_->errors(), QStringList("Field 'Цена' must have a value."));
    QVERIFY(previews().isEmpty());
    QCOMPARE(fixture_->rows("lek_list.DB").size(), size_t(5));
}

void tst_ListPrint::pdfShowsTheListAndTotals() {
    open();
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath("list.pdf");
    {
        QPdfWriter writer(path);
        writer.setPageSize(apteka::print::localePageSize());
        apteka::print::paintDocument(form_->listDocument(), writer);
    }
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", path, "-"});
    QVERIFY(pdftotext.waitForFinished(-1));
    QCOMPARE(pdftotext.exitCode(), 0);
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    qsizetype at = 0;
    for (const char* name : {"аскорбиновая кислота", "Валидол", "Ношпа", "Парацетамол", "Цитрамон",
                             "Лекарств: 5, сумма остатков: 530", "стр. 1 из 1"}) {
        const qsizetype found = text.indexOf(QString::fromUtf8(name), at);
        QVERIFY2(found >= 0, name);
        at = found;
    }
}

void tst_ListPrint::shortcutAndMenuOpenThePreview_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Ctrl+P in the list") << "DBGrid2";
    QTest::newRow("Ctrl+P in the quantity") << "edKolic";
    QTest::newRow("Ctrl+P in the sort box") << "cbSort";
    QTest::newRow("the list's menu") << "";
}

void tst_ListPrint::shortcutAndMenuOpenThePreview() {
    QFETCH(QString, way);
    open();
    if (way.isEmpty()) {
        auto* view = control<QTableView>("DBGrid2");
        const QPoint at = view->visualRect(view->model()->index(1, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->text();
        QCOMPARE(entries, QStringList({"Карточка товара…", "Печать списка…"}));
        menu->actions().at(1)->trigger();
        menu->close();
    } else {
        QWidget* widget = control<QWidget>(qPrintable(way));
        widget->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    }
    const QList<QPrintPreviewDialog*> opened = previews();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first()->parentWidget(), form_);
    QVERIFY(dialogs_->boxes.isEmpty());
    opened.first()->close();
    QTRY_VERIFY(previews().isEmpty());
}

void tst_ListPrint::closedListIsNotPrinted() {
    QTest::keyClick(form_, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(dialogs_->messages(), QStringList("Откройте список."));
    QVERIFY(previews().isEmpty());
}

QTEST_MAIN(tst_ListPrint)
#include "tst_listprint.moc"
