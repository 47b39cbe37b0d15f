#include "ui/main/Unit1.h"

#include "data/Unit2.h"
#include "data/dataset/Conversions.h"
#include "ui/card/StockCard.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"
#include "ui/controls/Fonts.h"
#include "ui/controls/PrintPreview.h"
#include "ui/main/ui_Unit1.h"
#include "ui/print/StockList.h"
#include "ui/print/StoreRoomName.h"
#include "ui/report/Unit3.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

using apteka::ui::connectGuarded;
using apteka::ui::dialogs;
using apteka::ui::guarded;

TForm1* Form1 = nullptr;

namespace {

const QString kWindowFontFamily = QStringLiteral("MS Sans Serif");

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::TForm1>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
    applyFonts();
    bindControls();
    connectHandlers();
    offerStockCard();
    offerListPrint();
    // Keep the client size the form was designed with; the window is centred when shown.
    resize(966, 867);
}

TForm1::~TForm1() {
    // Runs in the destructor's body, while shutdownFailures_ still exists, because shutdownStep
    // reads and fills that set.
    FormDestroy();
}

// The form's font goes first: children without a font of their own inherit it, and the later calls
// override it for single controls.
void TForm1::applyFonts() {
    setFont(apteka::ui::formFont(kWindowFontFamily, 11));
    // The casts give the list one element type, since it mixes buttons with a label.
    for (QWidget* w : {static_cast<QWidget*>(ui_->btnOpen2), static_cast<QWidget*>(ui_->btnClose2),
                       static_cast<QWidget*>(ui_->btnSmotr), static_cast<QWidget*>(ui_->Label2)})
        w->setFont(apteka::ui::formFont(kWindowFontFamily, 13));
    for (QWidget* w : {ui_->GroupBox1, ui_->GroupBox2, ui_->GroupBox3})
        w->setFont(apteka::ui::formFont(kWindowFontFamily, 16, true));
    ui_->cbOstatok->setFont(apteka::ui::formFont(kWindowFontFamily, 16));
    ui_->edCena->setFont(apteka::ui::formFont(kWindowFontFamily, 16));
    ui_->edKolic->setFont(apteka::ui::formFont(kWindowFontFamily, 16, true));
    ui_->cbSort->view()->setStyleSheet(QStringLiteral("QAbstractItemView::item { height: 20px; }"));
}

void TForm1::bindControls() {
    TDataModule2* dm = DataModule2;
    ui_->DBGrid2->setDataSource(&dm->dsLekar);
    ui_->DBNavigator2->setDataSource(&dm->dsLekar);
    ui_->DBText1->setDataSource(&dm->dsSklad);
    ui_->DBText1->setDataField(QStringLiteral("Lek_id"));
    struct Binding {
        apteka::ui::DBEdit* edit;
        apteka::dataset::DataSource* source;
        const char* field;
        bool readOnly;
    };
    for (const Binding& b : {Binding{ui_->dbKategor, &dm->dsKategor, "Kategor", true},
                             Binding{ui_->dbNazvan, &dm->dsLekar, "Nazvan1", true},
                             Binding{ui_->DBEdit1, &dm->dsSklad, "Ostatok", false},
                             Binding{ui_->DBEdit2, &dm->dsSklad, "Stellaj", false},
                             Binding{ui_->dbCena, &dm->dsLekar, "Cena", true}}) {
        b.edit->setDataSource(b.source);
        b.edit->setDataField(QString::fromLatin1(b.field));
        b.edit->setDataReadOnly(b.readOnly);
    }
    ui_->DBEdit2->setMaxLength(20);
    ui_->DBChart1->series()->setObjectName(QStringLiteral("Series1"));
    ui_->DBChart1->setValueFields(QStringLiteral("Lek_id"), QStringLiteral("Ostat"),
                                  QStringLiteral("Lek_id"));
    ui_->DBChart1->setTable(&dm->tabLekar);
}

void TForm1::connectHandlers() {
    connectGuarded(ui_->btnOpen2, &QPushButton::clicked, this, &TForm1::btnOpen2Click);
    connectGuarded(ui_->btnClose2, &QPushButton::clicked, this, &TForm1::btnClose2Click);
    connectGuarded(ui_->btnSmotr, &QPushButton::clicked, this, &TForm1::btnSmotrClick);
    connectGuarded(ui_->btnVipolnit, &QPushButton::clicked, this, &TForm1::btnVipolnitClick);
    connectGuarded(ui_->cbOstatok, &QCheckBox::clicked, this, &TForm1::cbOstatokClick);
    connectGuarded(ui_->edCena, &QLineEdit::textEdited, this, &TForm1::edCenaChange);
    // The box completes typed text to the first item it begins and selects that
    // item; Backspace always clears the selection.
    ui_->cbSort->setCompleter(nullptr);
    // Enter and leaving the box would select the item its text names, which is
    // no change the user made.
    QObject::disconnect(ui_->cbSort->lineEdit(), &QLineEdit::returnPressed, ui_->cbSort, nullptr);
    QObject::disconnect(ui_->cbSort->lineEdit(), &QLineEdit::editingFinished, ui_->cbSort, nullptr);
    // activated fires only for a choice the user makes, and also when the same item is picked
    // again, so setting the index in code does not come through here.
    connectGuarded(ui_->cbSort, &QComboBox::activated, this, [this] { cbSortChange(); });
    connectGuarded(ui_->cbSort->lineEdit(), &QLineEdit::textEdited, this,
                   [this](const QString& typed) {
                       QComboBox* box = ui_->cbSort;
                       int match = -1;
                       // After a Backspace, or with an empty text, the loop never runs and match
                       // stays -1, which clears the sort order below. Otherwise the first item in
                       // list order wins, whatever the case of the letters.
                       for (int i = 0; i < box->count() && !sortErased_ && !typed.isEmpty(); ++i)
                           if (box->itemText(i).startsWith(typed, Qt::CaseInsensitive)) {
                               match = i;
                               break;
                           }
                       // Used up by this one edit, so a later change without a key press, such as
                       // a paste from the menu, is completed again.
                       sortErased_ = false;
                       if (match >= 0 && match == box->currentIndex()) {
                           // Completed to the item already picked: no change to make.
                           const QSignalBlocker blocker(box);
                           box->setEditText(box->itemText(match));
                       } else {
                           {
                               const QSignalBlocker blocker(box);
                               // The index must be set before cbSortChange, which takes the index
                               // name from the current item and not from the typed text.
                               box->setCurrentIndex(match);
                           }
                           cbSortChange();
                       }
                       // Comes last because setEditText drops any selection. With an item
                       // "Nazvan1" and "na" typed, the selection starts at 2 and is 5 long, so the
                       // next key typed replaces "zvan1".
                       if (match >= 0)
                           box->lineEdit()->setSelection(
                               int(typed.size()), int(box->currentText().size() - typed.size()));
                   });
    // The focused box hands its keys on to the line edit past that one's filters.
    ui_->cbSort->installEventFilter(this);
    ui_->cbSort->lineEdit()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the children still get events after ui_ is gone.
    if (event->type() == QEvent::KeyPress &&
        (watched == ui_->cbSort || watched == ui_->cbSort->lineEdit())) {
        sortErased_ = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace;
        const QLineEdit* line = ui_->cbSort->lineEdit();
        // The line edit sends no textEdited in this case, so the handler that normally clears the
        // order would not run; it is done here and the key is consumed.
        if (sortErased_ && !line->hasSelectedText() && line->cursorPosition() == 0) {
            // A Backspace that erases nothing changes no text, and still counts.
            sortErased_ = false;
            guarded([this] {
                {
                    const QSignalBlocker blocker(ui_->cbSort);
                    ui_->cbSort->setCurrentIndex(-1);
                }
                cbSortChange();
            });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Closes and reopens the three tables, then refills the sort box from tabLekar's indexes and
// applies the first one.
void TForm1::btnOpen2Click() {
    TDataModule2* dm = DataModule2;
    try {
        dm->tabLekar.Close();
        dm->tabLekar.Open();
        dm->tabKategor.Close();
        dm->tabKategor.Open();
        dm->tabSklad.Close();
        dm->tabSklad.Open();
        QStringList names;
        dm->tabLekar.GetIndexNames(names);
        const QSignalBlocker blocker(ui_->cbSort);
        ui_->cbSort->clear();
        ui_->cbSort->addItems(names);
        // addItems makes the first item current in an empty box. With -1 the first name is shown
        // as text only, so typing it later still counts as a change.
        ui_->cbSort->setCurrentIndex(-1);
        // value(0) gives an empty string when the table has no indexes, where at(0) would be out
        // of range.
        const QString first = names.value(0);
        ui_->cbSort->setEditText(first);
        dm->tabLekar.SetIndexName(first);
    } catch (...) {
        // Open hides its failures: the tables opened so far stay open.
    }
}

void TForm1::btnClose2Click() {
    DataModule2->tabLekar.Close();
    DataModule2->tabSklad.Close();
}

// Applies the box's current item as tabLekar's index. With no current item both the box's text and
// the index name become empty, so text that matches nothing does not stay.
void TForm1::cbSortChange() {
    QComboBox* box = ui_->cbSort;
    dialogs().beep();
    const QString text = box->currentIndex() >= 0 ? box->itemText(box->currentIndex()) : QString();
    {
        const QSignalBlocker blocker(box);
        box->setEditText(text);
    }
    DataModule2->tabLekar.SetIndexName(text);
}

void TForm1::cbOstatokClick() {
    apteka::dataset::Table& lekar = DataModule2->tabLekar;
    if (ui_->cbOstatok->isChecked()) {
        // Read only when the box is checked, so an unfinished number does not matter while the
        // filter is off. The threshold is set before the filter is turned on.
        const double threshold = apteka::dataset::parseFloat(ui_->edCena->text());
        lekar.SetFilterThreshold(threshold);
        lekar.SetFiltered(true);
    } else {
        lekar.SetFiltered(false);
    }
}

// Each keystroke in the price field applies the new threshold at once if the filter box is
// checked.
void TForm1::edCenaChange() {
    cbOstatokClick();
}

void TForm1::btnVipolnitClick() {
    const qint64 quantity = apteka::dataset::parseInteger(ui_->edKolic->text());
    // Any state other than rbRasxod checked books a receipt.
    DataModule2->BookStock(ui_->rbRasxod->isChecked() ? TDataModule2::Booking::Issue
                                                      : TDataModule2::Booking::Receipt,
                           quantity, [](const QString& text) { dialogs().showMessage(text); });
}

void TForm1::btnSmotrClick() {
    // Blocks until the report window is closed; its result is not used.
    Form3->showReport();
}

// Ctrl+K would take the edits' "delete to the end of the line" of the X11 key scheme; Ctrl+R
// is no edit's nor the grid's, and on a Russian keyboard it is the key marked "К".
void TForm1::offerStockCard() {
    auto* open = new QAction(QStringLiteral("Карточка товара…"), this);
    open->setObjectName(QStringLiteral("actKartocka"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(open);
    connectGuarded(open, &QAction::triggered, this, &TForm1::showStockCard);
    listMenu_ = new QMenu(this);
    listMenu_->addAction(open);
    panelMenu_ = new QMenu(this);
    panelMenu_->addAction(open);
    // The grid's position is its viewport's; a right click has made that row current already.
    ui_->DBGrid2->setContextMenuPolicy(Qt::CustomContextMenu);
    connectGuarded(
        ui_->DBGrid2, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { listMenu_->popup(ui_->DBGrid2->viewport()->mapToGlobal(at)); });
    ui_->GroupBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connectGuarded(
        ui_->GroupBox1, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { panelMenu_->popup(ui_->GroupBox1->mapToGlobal(at)); });
}

void TForm1::offerListPrint() {
    auto* print = new QAction(QStringLiteral("Печать списка…"), this);
    print->setObjectName(QStringLiteral("actPechat"));
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction(print);
    connectGuarded(print, &QAction::triggered, this, &TForm1::printList);
    listMenu_->addAction(print);
}

void TForm1::showStockCard() {
    const TDataModule2* dm = DataModule2;
    if (!dm->tabLekar.Active() || dm->tabLekar.IsEmpty() ||
        dm->tabLekar.state() == apteka::dataset::Table::State::Insert) {
        dialogs().showMessage(QStringLiteral("Откройте список и выберите в нём лекарство."));
        return;
    }
    // The card deletes itself when it closes.
    auto* card = new apteka::ui::StockCard(
        {dm->tabLekarLek_id->AsInteger(), dm->tabLekarNazvan1->AsString()}, this);
    card->show();
}

void TForm1::printList() {
    if (!DataModule2->tabLekar.Active()) {
        dialogs().showMessage(QStringLiteral("Откройте список."));
        return;
    }
    apteka::ui::openPrintPreview(this, listDocument());
}

apteka::print::PrintDocument TForm1::listDocument() {
    TDataModule2* dm = DataModule2;
    const TDataModule2::ShownList shown = dm->ListAsShown();
    std::vector<apteka::print::StockListEntry> entries;
    entries.reserve(shown.medicines.size());
    for (const TDataModule2::ListedMedicine& medicine : shown.medicines)
        entries.push_back(
            {medicine.name1, medicine.name2, medicine.name3, medicine.category,
             medicine.price ? dm->tabLekarCena->displayTextOf(*medicine.price) : QString(),
             medicine.balance, medicine.shelf});
    const apteka::dataset::Table& lekar = dm->tabLekar;
    const apteka::print::StockListSetting setting{
        apteka::print::storeRoomOnPaper(shown.alias, shown.place), QDateTime::currentDateTime(),
        lekar.IndexName(), lekar.Filtered() ? lekar.FilterThreshold() : std::nullopt};
    return apteka::print::stockListDocument(setting, entries);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A medicine changed in the grid is saved like the shelf in the detail panel;
    // an untouched pending edit is simply dropped.
    apteka::dataset::Table& lekar = DataModule2->tabLekar;
    shutdownStep([&] {
        if (lekar.state() == apteka::dataset::Table::State::Edit ||
            lekar.state() == apteka::dataset::Table::State::Insert) {
            // Modified() is asked only after this call, so whatever it changes in the record still
            // counts.
            lekar.UpdateRecord();
            if (lekar.Modified())
                lekar.Post();
        }
    });
    // Reached even when the save fails, since shutdownStep lets no exception out: the window
    // closes anyway.
    event->accept();
}

// A text that failed to post as the window closed fails the same way again when
// the tables close: the user sees each failure once.
void TForm1::shutdownStep(const std::function<void()>& step) {
    // Nothing may escape from here, because FormDestroy runs inside the destructor, where a
    // leaving exception would end the program.
    try {
        step();
    } catch (const apteka::Error& error) {
        if (!shutdownFailures_.contains(error.message())) {
            shutdownFailures_.insert(error.message());
            apteka::ui::reportCurrentException();
        }
    } catch (...) {
        // Other exceptions are reported every time, as there is no message here to compare.
        apteka::ui::reportCurrentException();
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid keeps its distance to the right edge.
    QRect grid = ui_->DBGrid2->geometry();
    // Leaves 4 pixels at the right: a window 966 wide with the grid at 10 gives 952. The lower
    // bound of 0 keeps a very narrow window from producing a negative width.
    grid.setWidth(std::max(0, width() - 4 - grid.left()));
    ui_->DBGrid2->setGeometry(grid);
}

void TForm1::FormDestroy() {
    TDataModule2* dm = DataModule2;
    if (!dm)
        return;
    // Each table has a step of its own, so a failure in one does not keep the others from closing.
    shutdownStep([&] { dm->tabLekar.Close(); });
    shutdownStep([&] { dm->tabSklad.Close(); });
    shutdownStep([&] { dm->tabKategor.Close(); });
}
