#include "StockCard.h"

#include "ui_StockCard.h"

#include "data/Unit2.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"
#include "ui/controls/Fonts.h"
#include "ui/controls/PrintPreview.h"
#include "ui/print/StockCardDocument.h"
#include "ui/print/StoreRoomName.h"

#include <QAction>
#include <QHeaderView>

namespace apteka::ui {

namespace {

const QString kFontFamily = QStringLiteral("MS Sans Serif");
// How many lines the columns are measured on, at the top and the bottom of the card.
constexpr int kMeasuredLines = 200;

} // namespace

StockCard::StockCard(Medicine medicine, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::StockCard>()), medicine_(std::move(medicine)) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(formFont(kFontFamily, 11));
    ui_->lblNazvan->setFont(formFont(kFontFamily, 16, true));
    for (QPushButton* button : {ui_->btnStorno, ui_->btnPechat, ui_->btnZakrit})
        button->setFont(formFont(kFontFamily, 13));
    const QString title = print::cardMedicine(medicine_.name, medicine_.id);
    setWindowTitle(print::cardTitle(title));
    ui_->lblNazvan->setText(title);

    // Unchecking "весь журнал" starts from the current month.
    const QDate today = QDate::currentDate();
    ui_->edS->setDate(QDate(today.year(), today.month(), 1));
    ui_->edPo->setDate(today);
    ui_->gridKartocka->setModel(&model_);
    // Columns fit the lines shown first and last, not all of a long journal's.
    ui_->gridKartocka->horizontalHeader()->setResizeContentsPrecision(kMeasuredLines);
    ui_->gridKartocka->verticalHeader()->setDefaultSectionSize(
        ui_->gridKartocka->fontMetrics().height() + 6);
    showJournal();

    connectGuarded(ui_->cbVesJurnal, &QCheckBox::toggled, this, &StockCard::showJournal);
    connectGuarded(ui_->edS, &QDateEdit::dateChanged, this, &StockCard::showJournal);
    connectGuarded(ui_->edPo, &QDateEdit::dateChanged, this, &StockCard::showJournal);
    connectGuarded(ui_->btnStorno, &QPushButton::clicked, this, &StockCard::btnStornoClick);
    connectGuarded(ui_->btnPechat, &QPushButton::clicked, this, &StockCard::btnPechatClick);
    // A button's own shortcut clicks it only after a pause; the action prints at once.
    auto* print = new QAction(this);
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction(print);
    connectGuarded(print, &QAction::triggered, this, &StockCard::btnPechatClick);
}

StockCard::~StockCard() = default;

void StockCard::showJournal() {
    const bool whole = ui_->cbVesJurnal->isChecked();
    ui_->edS->setEnabled(!whole);
    ui_->edPo->setEnabled(!whole);
    dataset::Journal all = DataModule2->StockCard(medicine_.id, {}, {});
    last_.reset();
    if (!all.empty())
        last_ = all.back();
    dataset::Journal shown =
        whole ? std::move(all)
              : DataModule2->StockCard(medicine_.id, ui_->edS->date(), ui_->edPo->date());
    std::vector<print::CardLine> lines = print::cardLines(std::move(shown));
    // The list's balance is the card's medicine's: the card is modal over the list.
    totals_ = print::CardTotals::of(lines, DataModule2->tabSkladOstatok->AsInteger());
    ui_->lblNacalo->setText(totals_.openingText());
    ui_->lblKonec->setText(totals_.closingText());
    ui_->lblPrixod->setText(totals_.receivedText());
    ui_->lblRasxod->setText(totals_.issuedText());
    model_.setLines(std::move(lines));
    ui_->gridKartocka->resizeColumnsToContents();
    ui_->gridKartocka->scrollToBottom();
    // A reversal is not taken back again: the entry it reversed is booked anew instead.
    ui_->btnStorno->setEnabled(last_ &&
                               last_->operation != dataset::JournalEntry::Operation::Reversal);
}

void StockCard::btnStornoClick() {
    const auto showMessage = [](const QString& text) { dialogs().showMessage(text); };
    try {
        DataModule2->ReverseEntry(last_.value(), showMessage);
    } catch (...) {
        // A refused reversal most often means another workstation booked since: show that.
        guarded([this] { showJournal(); });
        throw;
    }
    showJournal();
}

void StockCard::btnPechatClick() {
    const bool whole = ui_->cbVesJurnal->isChecked();
    const dataset::Database& database = DataModule2->Database1;
    const print::StockCardSetting setting{
        print::cardMedicine(medicine_.name, medicine_.id),
        print::storeRoomOnPaper(database.AliasName, database.storage().location()),
        whole ? QDate() : ui_->edS->date(), whole ? QDate() : ui_->edPo->date(),
        QDateTime::currentDateTime()};
    openPrintPreview(this, print::stockCardDocument(setting, model_.lines(), totals_));
}

} // namespace apteka::ui
