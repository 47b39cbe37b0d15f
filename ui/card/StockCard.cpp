#include "StockCard.h"

#include "ui_StockCard.h"

#include "data/Unit2.h"
#include "ui/controls/Dialogs.h"
#include "ui/controls/ErrorTrap.h"
#include "ui/controls/Fonts.h"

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
    for (QWidget* w :
         {static_cast<QWidget*>(ui_->btnStorno), static_cast<QWidget*>(ui_->btnZakrit)})
        w->setFont(formFont(kFontFamily, 13));
    const QString title = QStringLiteral("%1 (Lek_id %2)").arg(medicine_.name).arg(medicine_.id);
    setWindowTitle(QStringLiteral("Карточка товара: ") + title);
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
    showTotals(shown);
    // The card's lines take the entries over: a long journal is not copied.
    model_.setLines(cardLines(std::move(shown)));
    ui_->gridKartocka->resizeColumnsToContents();
    ui_->gridKartocka->scrollToBottom();
    // A reversal is not taken back again: the entry it reversed is booked anew instead.
    ui_->btnStorno->setEnabled(last_ &&
                               last_->operation != dataset::JournalEntry::Operation::Reversal);
}

void StockCard::showTotals(const dataset::Journal& shown) {
    // The list's balance is the card's medicine's: the card is modal over the list.
    const CardTotals totals = CardTotals::of(shown, DataModule2->tabSkladOstatok->AsInteger());
    ui_->lblNacalo->setText(QString::number(totals.opening));
    ui_->lblKonec->setText(QString::number(totals.closing));
    ui_->lblPrixod->setText(signedQuantity(totals.received));
    ui_->lblRasxod->setText(signedQuantity(totals.issued));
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

} // namespace apteka::ui
