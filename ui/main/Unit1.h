#pragma once

#include "ui/print/PrintDocument.h"

#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;

namespace Ui {
class TForm1;
}

// The main window: the medicines list, its detail panel, the commands, the
// price filter, the stock operation and the chart.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void btnOpen2Click();
    void btnClose2Click();
    void cbSortChange();
    void cbOstatokClick();
    void edCenaChange();
    void btnVipolnitClick();
    void btnSmotrClick();
    // The stock card of the current medicine (Ctrl+R, the list's and the panel's menus).
    void showStockCard();
    // The preview of the medicines list as the grid shows it (Ctrl+P, the list's menu).
    void printList();
    // That list as a document: the store room, time, order and filter above, then the list.
    apteka::print::PrintDocument listDocument();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFonts();
    void bindControls();
    void connectHandlers();
    void offerStockCard();
    void offerListPrint();
    void FormDestroy();
    void shutdownStep(const std::function<void()>& step);

    std::unique_ptr<Ui::TForm1> ui_;
    bool sortErased_ = false;
    QMenu* listMenu_ = nullptr;
    QMenu* panelMenu_ = nullptr;
    // What the closing window has reported already.
    QSet<QString> shutdownFailures_;
};

extern TForm1* Form1;
