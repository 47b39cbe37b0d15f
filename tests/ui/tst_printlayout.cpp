#include "ui/print/PageLayout.h"
#include "ui/print/StockList.h"

#include <QGuiApplication>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTest>

using apteka::print::PageLayout;
using apteka::print::PrintDocument;

class tst_PrintLayout : public QObject {
    Q_OBJECT

private slots:
    void pagesEndBetweenRows_data();
    void pagesEndBetweenRows();
};

void tst_PrintLayout::pagesEndBetweenRows_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("wrapEvery");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("one page") << 10 << 2;
    QTest::newRow("single lines") << 400 << 1000;
    QTest::newRow("wrapped lines") << 300 << 3;
}

// Each page's rows, with the columns' titles above them, fit between its top and the page
// number's line; the pages take the rows in turn and the last holds the totals.
void tst_PrintLayout::pagesEndBetweenRows() {
    QFETCH(int, rows);
    QFETCH(int, wrapEvery);
    std::vector<apteka::print::StockListEntry> entries;
    entries.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i)
        entries.push_back({QString("Лекарство %1").arg(i), "таблетки",
                           i % wrapEvery == 0
                               ? QString("очень длинное имя производителя, ").repeated(3)
                               : QString("Россия"),
                           "Витамины", "1,00", i, "А-1"});
    const PrintDocument document = apteka::print::stockListDocument({}, entries);
    QTemporaryFile file;
    QVERIFY(file.open());
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    const QRectF area(0, 0, writer.width(), writer.height());
    const PageLayout layout(document, writer, area);
    int next = 0;
    for (int page = 0; page < layout.pageCount(); ++page) {
        const PageLayout::Page& at = layout.page(page);
        QCOMPARE(at.firstRow, next);
        QVERIFY(at.endRow >= at.firstRow);
        QVERIFY2(at.bottom <= layout.footTop(), qPrintable(QString::number(page)));
        QCOMPARE(at.hasLastLine, page == layout.pageCount() - 1);
        next = at.endRow;
    }
    QCOMPARE(next, rows);
}

QTEST_MAIN(tst_PrintLayout)
#include "tst_printlayout.moc"
