#include "data/engine/rows/RowStore.h"

#include <QTest>

#include <optional>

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

QTEST_APPLESS_MAIN(tst_RowStore)
#include "tst_rowstore.moc"
