#include "data/engine/Ordering.h"

#include <QTest>

#include <algorithm>
#include <numeric>

using namespace apteka::engine;

namespace {

// A one-column table holding the texts byte for byte; a null QByteArray is a null value.
RowStore textStore(const QByteArrayList& texts) {
    TableSchema schema;
    schema.tableName = QStringLiteral("names");
    schema.fields = {{QStringLiteral("Name"), FieldType::String, 40, false}};
    RowStore store(schema);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        store.beginRow(i + 1);
        if (texts[i].isNull()) {
            store.mutableColumn(0).appendNull();
        } else {
            store.mutableColumn(0).appendText(texts[i].constData(), size_t(texts[i].size()));
        }
    }
    return store;
}

// Enough rows for the sort keys to be computed by several workers on a machine with
// several cores; many keys are equal but for letter case.
QByteArrayList manyTexts() {
    const QByteArrayList stems = {"Аспирин", "аспирин", "Ёлка", "Елка", "ель", "Анальгин", "Бром"};
    QByteArrayList texts;
    for (int i = 0; i < 6000; ++i) {
        texts << stems[i % stems.size()] + ' ' + QByteArray::number(i % 13);
    }
    return texts;
}

} // namespace

class TestRowOrder : public QObject {
    Q_OBJECT

private slots:
    void sortedFollowsCompare_data();
    void sortedFollowsCompare();
};

void TestRowOrder::sortedFollowsCompare_data() {
    QTest::addColumn<QByteArrayList>("texts");
    QTest::newRow("Cyrillic, case, Ё and null")
        << QByteArrayList{"ель", "Ёж", "Ели", "ежа", "ЕЛЬ", QByteArray(), "Ель"};
    // 0377 is never UTF-8; 0320 starts a letter that never comes.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArrayList{"abd", "ab\377cd", "abc", "\320", "ab", "b"};
    QTest::newRow("several workers") << manyTexts();
}

void TestRowOrder::sortedFollowsCompare() {
    QFETCH(QByteArrayList, texts);
    const RowStore store = textStore(texts);
    const RowOrder order(store, {0});
    // Last slot first: equal keys must keep this order, not fall back into slot order.
    std::vector<int> given(size_t(texts.size()));
    std::iota(given.rbegin(), given.rend(), 0);

    const std::vector<int> sorted = order.sorted(given);

    QVERIFY(std::is_permutation(sorted.begin(), sorted.end(), given.begin(), given.end()));
    for (size_t i = 1; i < sorted.size(); ++i) {
        const int before = sorted[i - 1];
        const int after = sorted[i];
        const int c = order.compare(before, after);
        if (c > 0 || (c == 0 && before < after)) {
            QFAIL(qPrintable(QStringLiteral("'%1' (slot %2) is sorted before '%3' (slot %4)")
                                 .arg(QString::fromUtf8(texts[before]))
                                 .arg(before)
                                 .arg(QString::fromUtf8(texts[after]))
                                 .arg(after)));
        }
    }
}

QTEST_GUILESS_MAIN(TestRowOrder)
#include "tst_roworder.moc"
