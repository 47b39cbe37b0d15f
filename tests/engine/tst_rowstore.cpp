#include "data/engine/rows/RowStore.h"

#include <QTest>

#include <limits>
#include <optional>
#include <vector>

using namespace apteka::engine;

namespace {

using Text = std::optional<QByteArray>;

void append(Column& column, const Text& text) {
    if (text)
        column.appendText(text->constData(), size_t(text->size()));
    else
        column.appendNull();
}

// What the column reads at each slot, nullopt for a null.
std::vector<Text> readBack(const Column& column) {
    std::vector<Text> texts;
    for (int slot = 0; slot < column.size(); ++slot) {
        if (column.isNull(slot)) {
            texts.emplace_back();
        } else {
            // The view is copied by its own length, and only after isNull has ruled the slot out,
            // so an empty text stays apart from a null.
            const std::string_view bytes = column.text(slot);
            texts.emplace_back(QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
    }
    return texts;
}

QByteArray repeated(char c, qsizetype length) {
    return QByteArray(length, c);
}

} // namespace

class tst_RowStore : public QObject {
    Q_OBJECT

private slots:
    void textsReadBackAsWritten_data();
    void textsReadBackAsWritten();
    void aChangedTextChangesOnlyItsRow();
    void aRowCopiedFromItsOwnColumn();
    void columnsAppendedReadAsOne_data() { textsReadBackAsWritten_data(); }
    void columnsAppendedReadAsOne();
    void rowidsReadBackAsGiven_data();
    void rowidsReadBackAsGiven();
};

void tst_RowStore::textsReadBackAsWritten_data() {
    QTest::addColumn<std::vector<Text>>("texts");
    // Lengths on each side of where a length needs one more byte.
    std::vector<Text> lengths;
    for (qsizetype length : {0, 1, 127, 128, 129, 16383, 16384, 70000})
        lengths.emplace_back(repeated('a', length));
    QTest::newRow("lengths") << lengths;
    QTest::newRow("nulls and empty texts") << std::vector<Text>{
        std::nullopt, QByteArray(""), std::nullopt, QByteArray("x"), QByteArray("")};
    std::vector<Text> forms;
    forms.reserve(1000);
    for (int i = 0; i < 1000; ++i)
        forms.emplace_back(i % 3 == 0 ? Text()
                                      : Text(QByteArray("таблетки №") + QByteArray::number(i % 7)));
    QTest::newRow("repeating texts") << forms;
    // Mostly different texts, past where the column stops sharing, then repeats again.
    std::vector<Text> names;
    names.reserve(40000);
    for (int i = 0; i < 40000; ++i)
        names.emplace_back(QByteArray("Лекарство ") + QByteArray::number(i < 30000 ? i : i % 5));
    QTest::newRow("names, then repeats") << names;
}

void tst_RowStore::textsReadBackAsWritten() {
    QFETCH(std::vector<Text>, texts);
    Column column(FieldType::String);
    for (const Text& text : texts)
        append(column, text);
    QCOMPARE(readBack(column), texts);
    for (size_t slot = 0; slot < texts.size(); ++slot) {
        const QVariant value = column.value(int(slot));
        QCOMPARE(value.isValid(), texts[slot].has_value());
        if (texts[slot])
            QCOMPARE(value.toString(), QString::fromUtf8(*texts[slot]));
    }
}

void tst_RowStore::aChangedTextChangesOnlyItsRow() {
    // Rows holding the same text share it; changing one row must leave the others alone.
    Column column(FieldType::String);
    const QByteArray longText = repeated('z', 100);
    std::vector<Text> expected{
        QByteArray("драже"), QByteArray("драже"), QByteArray("драже"), longText, longText,
        std::nullopt};
    for (const Text& text : expected)
        append(column, text);

    column.set(1, QStringLiteral("мазь"));
    expected[1] = QByteArray("мазь");
    QCOMPARE(readBack(column), expected);
    column.set(3, QStringLiteral("капли"));
    expected[3] = QByteArray("капли");
    column.set(0, QVariant());
    expected[0] = std::nullopt;
    column.set(5, QStringLiteral("драже"));
    expected[5] = QByteArray("драже");
    QCOMPARE(readBack(column), expected);
    column.set(0, QStringLiteral("мазь"));
    expected[0] = QByteArray("мазь");
    QCOMPARE(readBack(column), expected);
}

void tst_RowStore::aRowCopiedFromItsOwnColumn() {
    // Each copy may grow the buffer the copied text lies in.
    Column column(FieldType::String);
    const QByteArray text = repeated('q', 300);
    append(column, text);
    for (int i = 0; i < 2000; ++i)
        column.appendFrom(column, i);
    QCOMPARE(readBack(column), std::vector<Text>(2001, text));
}

// A table read in parts: each part's column appended to the first one's, every text, null and
// empty text where it was; texts written after it land after it.
void tst_RowStore::columnsAppendedReadAsOne() {
    QFETCH(std::vector<Text>, texts);
    Column first(FieldType::String);
    Column second(FieldType::String);
    const size_t half = texts.size() / 2;
    for (size_t i = 0; i < texts.size(); ++i)
        append(i < half ? first : second, texts[i]);
    first.appendAll(second);
    QCOMPARE(readBack(first), texts);
    std::vector<Text> expected = texts;
    for (const Text& text : texts) {
        append(first, text);
        expected.push_back(text);
    }
    first.set(int(texts.size()) - 1, QStringLiteral("мазь"));
    expected[texts.size() - 1] = QByteArray("мазь");
    QCOMPARE(readBack(first), expected);
}

void tst_RowStore::rowidsReadBackAsGiven_data() {
    QTest::addColumn<std::vector<qint64>>("rowids");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("deleted");
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
    QTest::newRow("one after the other") << std::vector<qint64>{1, 2, 3, 4, 5, 6} << 1 << -1;
    QTest::newRow("in parts one after the other")
        << std::vector<qint64>{7, 8, 9, 10, 11, 12} << 3 << 2;
    QTest::newRow("from below zero") << std::vector<qint64>{-2, -1, 0, 1} << 2 << -1;
    QTest::newRow("a gap") << std::vector<qint64>{1, 2, 3, 7, 8} << 1 << 0;
    QTest::newRow("a gap between parts") << std::vector<qint64>{1, 2, 3, 7, 8, 9} << 2 << 4;
    QTest::newRow("going down") << std::vector<qint64>{5, 4, 3, 2} << 2 << -1;
    QTest::newRow("taken again after a deletion") << std::vector<qint64>{1, 2, 3, 2} << 1 << 1;
    QTest::newRow("up to the largest")
        << std::vector<qint64>{kLargest - 2, kLargest - 1, kLargest} << 3 << -1;
    QTest::newRow("past the largest") << std::vector<qint64>{kLargest, kLargest - 1} << 2 << -1;
}

void tst_RowStore::rowidsReadBackAsGiven() {
    QFETCH(std::vector<qint64>, rowids);
    QFETCH(int, parts);
    QFETCH(int, deleted);
    RowStore store;
    for (int part = 0; part < parts; ++part) {
        RowStore rows;
        rows.reserve(rowids.size());
        for (size_t i = part * rowids.size() / parts; i < (part + 1) * rowids.size() / parts; ++i)
            rows.beginRow(rowids[i]);
        store.appendAll(rows);
    }
    if (deleted >= 0)
        store.kill(deleted);
    QCOMPARE(store.slotCount(), int(rowids.size()));
    for (int slot = 0; slot < store.slotCount(); ++slot) {
        QCOMPARE(store.rowid(slot), rowids[size_t(slot)]);
        // The last live slot of that rowid.
        int live = -1;
        for (int other = 0; other < store.slotCount(); ++other)
            if (rowids[size_t(other)] == rowids[size_t(slot)] && other != deleted)
                live = other;
        QCOMPARE(store.findRowid(rowids[size_t(slot)]), live);
    }
    QCOMPARE(store.findRowid(100), -1);
}

QTEST_APPLESS_MAIN(tst_RowStore)
#include "tst_rowstore.moc"
