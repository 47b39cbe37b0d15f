#include "ui/controls/DBGridDelegate.h"
#include "ui/controls/Fonts.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>

using apteka::ui::DBGridDelegate;

namespace {

// Texts as the list shows them: short and long, both scripts, numbers set right, an empty cell.
QStandardItemModel* cells(QObject* parent) {
    const QStringList texts = {"Аспирин",
                               "Ацетилсалициловая кислота, таблетки 500 мг №20",
                               "",
                               "1650,6",
                               "Paracetamol 500 mg",
                               "таблетки 25 мг №60",
                               "Ёж",
                               "0"};
    auto* model = new QStandardItemModel(int(texts.size()), 4, parent);
    for (int row = 0; row < texts.size(); ++row) {
        for (int column = 0; column < 4; ++column) {
            // Shifting by the column puts each text once into each column: row 7, column 1 takes
            // (7 + 1) % 8 = 0, the first text.
            auto* item = new QStandardItem(texts[(row + column) % texts.size()]);
            if (column == 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            model->setItem(row, column, item);
        }
    }
    return model;
}

// The view's cells as the given delegate paints them.
QImage painted(QTableView& view, QAbstractItemDelegate* delegate) {
    // The view does not take ownership of a delegate, so the caller's delegate must outlive the
    // grab.
    view.setItemDelegate(delegate);
    return view.viewport()->grab().toImage();
}

} // namespace

class tst_DBGridDelegate : public QObject {
    Q_OBJECT

private slots:
    // One fixed style for the whole run, so the comparison does not depend on the desktop's
    // default.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    void paintsAsTheStyle_data();
    void paintsAsTheStyle();
};

void tst_DBGridDelegate::paintsAsTheStyle_data() {
    QTest::addColumn<Qt::TextElideMode>("elision");
    QTest::addColumn<bool>("active");
    QTest::newRow("cut at the right, window active") << Qt::ElideRight << true;
    QTest::newRow("cut in the middle, window inactive") << Qt::ElideMiddle << false;
}

// Pixel for pixel, with cells too narrow for their texts, selected cells and the current one.
void tst_DBGridDelegate::paintsAsTheStyle() {
    QFETCH(Qt::TextElideMode, elision);
    QFETCH(bool, active);
    QTableView view;
    view.setFont(apteka::ui::formFont(QStringLiteral("MS Sans Serif"), 11));
    view.setModel(cells(&view));
    view.setWordWrap(false);
    view.setTextElideMode(elision);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    const int widths[] = {60, 240, 35, 70};
    for (int column = 0; column < 4; ++column)
        view.setColumnWidth(column, widths[column]);
    view.resize(480, 260);
    view.show();
    if (active) {
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
    }
    view.setCurrentIndex(view.model()->index(1, 1));
    view.selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::Select);
    view.selectionModel()->select(view.model()->index(3, 3), QItemSelectionModel::Select);
    QCOMPARE(view.isActiveWindow(), active);

    DBGridDelegate fast;
    QStyledItemDelegate styled;
    QCOMPARE(painted(view, &fast), painted(view, &styled));
}

QTEST_MAIN(tst_DBGridDelegate)
#include "tst_dbgriddelegate.moc"
