#pragma once

#include "StockCardModel.h"

#include "data/dataset/StockJournal.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace apteka::ui {

namespace Ui {
class StockCard;
}

// The stock card of one medicine: its journal entries over a period with the balances and
// totals, the reversal of its last entry, and the card of the period shown on paper. Modal over the
// main window, so that the medicine it was opened for stays the current one, which a reversal books
// on.
class StockCard : public QDialog {
    Q_OBJECT
public:
    struct Medicine {
        qint64 id = 0;
        QString name;
    };

    // Reads the journal; a failure to read it raises, and no card is made.
    explicit StockCard(Medicine medicine, QWidget* parent = nullptr);
    ~StockCard() override;

private:
    void showJournal();
    void btnStornoClick();
    void btnPechatClick();

    std::unique_ptr<Ui::StockCard> ui_;
    StockCardModel model_;
    Medicine medicine_;
    // The medicine's last entry, whatever the period: what a reversal takes back.
    std::optional<dataset::JournalEntry> last_;
    // The figures of the period shown.
    print::CardTotals totals_;
};

} // namespace apteka::ui
