#include "data/engine/rows/RowOrder.h"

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
    for (int i = 0; i < 45000; ++i) {
        texts << stems[i % stems.size()] + ' ' + QByteArray::number(i % 13);
    }
    return texts;
}

// Texts of the letters, digits and signs names are written with, alike in their first
// characters often enough to need the rest; enough for the sort to rank the characters.
QByteArrayList mixedTexts() {
    const QStringList pieces = {"а", "А", "е", "Ё", "ё", "и", "Й", "я", "Я", "ь", "l",      "L",
                                "z", "Q", "0", "9", " ", "-", ".", ",", "(", "%", "Аспирин"};
    QByteArrayList texts;
    quint32 seed = 12345;
    for (int i = 0; i < 60000; ++i) {
        QString text;
        seed = seed * 1103515245 + 12345;
        const int length = int(seed >> 16) % 20;
        for (int c = 0; c < length; ++c) {
            seed = seed * 1103515245 + 12345;
            text += pieces[int(seed >> 16) % pieces.size()];
        }
        texts << text.toUtf8();
    }
    return texts;
}

// Sorted, the rows are all there and in the order they compare in; equal ones in the order
// given (last slot first), not in slot order.
void checkSortedFollowsCompare(const QByteArrayList& texts) {
    const RowStore store = textStore(texts);
    const RowOrder order(store, {0});
    std::vector<int> given(size_t(texts.size()));
    std::iota(given.rbegin(), given.rend(), 0);

    const std::vector<int> sorted = order.sorted(given);

    std::vector<int> placed = sorted;
    std::sort(placed.begin(), placed.end());
    std::vector<int> expected = given;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(placed, expected);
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

} // namespace

class tst_RowOrder : public QObject {
    Q_OBJECT

private slots:
    void sortedFollowsCompare_data();
    void sortedFollowsCompare();
    void sortedFollowsCompareWithRanksAtHand_data();
    void sortedFollowsCompareWithRanksAtHand();
    void shownTextsCompareAsTheirRows_data();
    void shownTextsCompareAsTheirRows();
    void negativeZeroSortsAsZero();
    void numbersKeepTheGivenOrderWhenEqual_data();
    void numbersKeepTheGivenOrderWhenEqual();
};

void tst_RowOrder::sortedFollowsCompare_data() {
    QTest::addColumn<QByteArrayList>("texts");
    QTest::newRow("Cyrillic, case, Ё and null")
        << QByteArrayList{"ель", "Ёж", "Ели", "ежа", "ЕЛЬ", QByteArray(), "Ель"};
    // 0377 is never UTF-8; 0320 starts a letter that never comes.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArrayList{"abd", "ab\377cd", "abc", "\320", "ab", "b"};
    QTest::newRow("several workers") << manyTexts();
    // Longer than the compared prefix and alike in it: put in order by the rest.
    QByteArrayList alike;
    for (int i = 0; i < 45000; ++i)
        alike << QByteArray(i % 2 ? "Ацетилсалициловая кислота " : "АЦЕТИЛСАЛИЦИЛОВАЯ КИСЛОТА ") +
                     QByteArray::number((i * 7919) % 997);
    QTest::newRow("alike but for their ends") << alike;
    // Names in both scripts with digits and signs, ordered by where each character stands.
    QByteArrayList mixed = mixedTexts();
    QTest::newRow("Cyrillic, Latin, digits and signs") << mixed;
    // A letter outside those, and a Й written as И with a breve (one letter to the collation)
    // just past the compared prefix, against the Й written as one character.
    mixed << "caf\xc3\xa9";
    QTest::newRow("a letter from elsewhere") << mixed;
    QTest::newRow("a letter joined past the prefix")
        << mixedTexts() + QByteArrayList{"ААААААААААААААИ\xcc\x86", "ААААААААААААААЙ",
                                         "ААААААААААААААИ", "ААААААААААААААК"};
}

void tst_RowOrder::sortedFollowsCompare() {
    QFETCH(QByteArrayList, texts);
    checkSortedFollowsCompare(texts);
}

// Once the program has worked the ranks out, sorts of few rows use them too.
void tst_RowOrder::sortedFollowsCompareWithRanksAtHand_data() {
    sortedFollowsCompare_data();
    QTest::newRow("few, with a letter joined past the prefix")
        << QByteArrayList{"ААААААААААААААИ\xcc\x86", "ААААААААААААААЙ", "ААААААААААААААИ",
                          "ААААААААААААААК", "ааааааааааааааи"};
    QTest::newRow("few, with a sign without a rank")
        << QByteArrayList{"таблетки №10", "таблетки 10", "№5", "5", "Таблетки"};
}

void tst_RowOrder::sortedFollowsCompareWithRanksAtHand() {
    QFETCH(QByteArrayList, texts);
    prepareTextOrder();
    checkSortedFollowsCompare(texts);
}

// Another program's bytes that are not UTF-8 read one way everywhere: sorted by their keys,
// the rows are in the order they compare in, and the text a row shows, taken as a key, finds
// that row and compares with the other rows as the row does.
void tst_RowOrder::shownTextsCompareAsTheirRows_data() {
    QTest::addColumn<QByteArrayList>("texts");
    // "Анальгин" and "Парацетамол" in CP1251, beside the same names in UTF-8.
    QTest::newRow("CP1251") << QByteArrayList{"\xc0\xed\xe0\xeb\xfc\xe3\xe8\xed", "Анальгин",
                                              "\xcf\xe0\xf0\xe0\xf6\xe5\xf2\xe0\xec\xee\xeb",
                                              "Парацетамол", "\xcf\xe0\xf0"};
    // A character cut short is one ill-formed sequence, however many of its bytes are there.
    QTest::newRow("characters cut short")
        << QByteArrayList{"\xe2\x82\x41", "\xe2\x82\xe2\x82\x42", "\xf0\x9f\x98x",
                          "\xef\xbf\xbd\x41", "\xef\xbf\xbd\xef\xbf\xbd\x41"};
    QTest::newRow("byte order mark, surrogate, overlong")
        << QByteArrayList{"\xef\xbb\xbfБ", "Б", "\xed\xa0\x80Б", "\xc0\xaf"};
}

void tst_RowOrder::shownTextsCompareAsTheirRows() {
    QFETCH(QByteArrayList, texts);
    const RowStore store = textStore(texts);
    const RowOrder order(store, {0});
    std::vector<int> rows(size_t(texts.size()));
    std::iota(rows.begin(), rows.end(), 0);
    const std::vector<int> sorted = order.sorted(rows);
    for (size_t i = 1; i < sorted.size(); ++i) {
        QVERIFY2(order.compare(sorted[i - 1], sorted[i]) <= 0,
                 qPrintable(QStringLiteral("slot %1 is sorted before slot %2")
                                .arg(sorted[i - 1])
                                .arg(sorted[i])));
    }
    const auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (const int row : rows) {
        for (const int other : rows) {
            const QVariant shown = store.column(0).value(other);
            QVERIFY2(sign(order.compareKey(row, {shown})) == sign(order.compare(row, other)),
                     qPrintable(QStringLiteral("slot %1 against '%2' shown by slot %3")
                                    .arg(row)
                                    .arg(shown.toString())
                                    .arg(other)));
        }
    }
}

void tst_RowOrder::negativeZeroSortsAsZero() {
    // A price posted as -0 is held as -0.0 until the table is read again: it equals 0, so the
    // next field decides.
    TableSchema schema;
    schema.tableName = QStringLiteral("prices");
    schema.fields = {{QStringLiteral("Price"), FieldType::Float, 0, false},
                     {QStringLiteral("Name"), FieldType::String, 40, false}};
    RowStore store(schema);
    const std::vector<std::pair<double, QByteArray>> rows{{-0.0, "b"}, {0.0, "a"}, {-0.0, "c"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        store.beginRow(qint64(i) + 1);
        store.mutableColumn(0).appendReal(rows[i].first);
        store.mutableColumn(1).appendText(rows[i].second.constData(),
                                          size_t(rows[i].second.size()));
    }
    const RowOrder order(store, {0, 1});
    QCOMPARE(order.sorted({0, 1, 2}), (std::vector<int>{1, 0, 2}));
}

void tst_RowOrder::numbersKeepTheGivenOrderWhenEqual_data() {
    QTest::addColumn<QList<FieldType>>("types");
    // One or two numbers fit in the compared prefix; three do not.
    QTest::newRow("an integer") << QList<FieldType>{FieldType::SmallInt};
    QTest::newRow("an integer and a number")
        << QList<FieldType>{FieldType::Integer, FieldType::Float};
    QTest::newRow("a number and two integers")
        << QList<FieldType>{FieldType::Float, FieldType::SmallInt, FieldType::Integer};
}

// Stock records by medicine number: many equal keys, nulls and negative numbers among them.
void tst_RowOrder::numbersKeepTheGivenOrderWhenEqual() {
    QFETCH(QList<FieldType>, types);
    TableSchema schema;
    schema.tableName = QStringLiteral("numbers");
    std::vector<int> columns;
    for (qsizetype i = 0; i < types.size(); ++i) {
        schema.fields.push_back({QStringLiteral("N%1").arg(i), types[i], 0, false});
        columns.push_back(int(i));
    }
    RowStore store(schema);
    const int rows = 3000;
    for (int row = 0; row < rows; ++row) {
        store.beginRow(row + 1);
        for (qsizetype i = 0; i < types.size(); ++i) {
            Column& column = store.mutableColumn(int(i));
            const int value = int((quint32(row + 1) * 2654435761U >> (5 * i)) % 23) - 5;
            if (value == 0)
                column.appendNull();
            else if (types[i] == FieldType::Float)
                column.appendReal(value / 4.0);
            else
                column.appendInteger(value * 1000);
        }
    }
    const RowOrder order(store, columns);
    std::vector<int> given(rows);
    std::iota(given.rbegin(), given.rend(), 0);
    const std::vector<int> sorted = order.sorted(given);
    QCOMPARE(int(sorted.size()), rows);
    for (size_t i = 1; i < sorted.size(); ++i) {
        const int c = order.compare(sorted[i - 1], sorted[i]);
        QVERIFY2(
            c < 0 || (c == 0 && sorted[i - 1] > sorted[i]),
            qPrintable(QStringLiteral("slot %1 before slot %2").arg(sorted[i - 1]).arg(sorted[i])));
    }
}

QTEST_GUILESS_MAIN(tst_RowOrder)
#include "tst_roworder.moc"
