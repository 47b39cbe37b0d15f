#include "data/dataset/Field.h"
#include "data/dataset/PostedEditLog.h"

#include <QtTest>

using apteka::dataset::Field;
using apteka::dataset::PostedEditLog;
using apteka::dataset::PostedReading;
using apteka::engine::FieldType;
using Row = PostedEditLog::Row;

namespace {

// Rows of two columns, a medicine's number and its price; the balance is a lookup by the number,
// here ten times it.
struct Fields {
    Fields() {
        number.bindColumn(0);
        balance.bindKeyColumn(0);
    }
    Field number{nullptr, "number", "Lek_id", Field::Kind::Data, FieldType::SmallInt};
    Field balance{nullptr, "balance", "Ostat", Field::Kind::Lookup, FieldType::Integer};
    std::vector<const Field*> read{&number, &balance};
};

QVariant readField(const Row& row, const Field* field) {
    if (field->IsLookup())
        return row[size_t(field->keyColumn())].toInt() * 10;
    return row[size_t(field->column())];
}

QString values(const std::vector<QVariant>& read) {
    QStringList texts;
    for (const QVariant& value : read)
        texts << value.toString();
    return texts.join(u',');
}

// Each reading in a line; "anything" when the log cannot tell what changed.
QStringList described(const std::optional<std::vector<PostedReading>>& readings) {
    if (!readings)
        return {QStringLiteral("anything")};
    QStringList lines;
    for (const PostedReading& reading : *readings)
        lines << values(reading.Before) + " -> " + values(reading.After) +
                     (reading.Changed ? " changed" : "") + (reading.Moved ? " moved" : "");
    return lines;
}

} // namespace

class tst_PostedEditLog : public QObject {
    Q_OBJECT
private slots:
    void postsAreReadSinceTheirMark_data();
    void postsAreReadSinceTheirMark();
    void aPostFromAnotherViewStartsTheLogAnew();
    void onlyTheLatestPostsAreKept();
    void changedMeansReadDifferently_data();
    void changedMeansReadDifferently();
    void aFieldWithoutAColumnReadsAsAnyChange();
};

void tst_PostedEditLog::postsAreReadSinceTheirMark_data() {
    QTest::addColumn<quint64>("mark");
    QTest::addColumn<quint64>("now");
    QTest::addColumn<QStringList>("readings");
    const QString price = "1,10 -> 1,10";
    const QString number = "2,20 -> 7,70 changed";
    const QString move = "3,30 -> 3,30 moved";
    QTest::newRow("the view as it stands") << quint64(4) << quint64(4) << QStringList();
    QTest::newRow("before the last post") << quint64(3) << quint64(4) << QStringList({move});
    QTest::newRow("before every post")
        << quint64(1) << quint64(4) << QStringList({price, number, move});
    QTest::newRow("a view no post started from")
        << quint64(9) << quint64(4) << QStringList("anything");
    QTest::newRow("a view changed otherwise since")
        << quint64(1) << quint64(5) << QStringList("anything");
}

void tst_PostedEditLog::postsAreReadSinceTheirMark() {
    QFETCH(quint64, mark);
    QFETCH(quint64, now);
    QFETCH(QStringList, readings);
    const Fields fields;
    PostedEditLog log;
    log.note(1, 2, {1, 10.0}, {1, 12.5}, false);
    log.note(2, 3, {2, 20.0}, {7, 20.0}, false);
    log.note(3, 4, {3, 5.0}, {3, 5.0}, true);
    QCOMPARE(described(log.since(mark, now, fields.read, readField)), readings);
}

void tst_PostedEditLog::aPostFromAnotherViewStartsTheLogAnew() {
    const Fields fields;
    PostedEditLog log;
    log.note(1, 2, {1, 10.0}, {2, 10.0}, false);
    log.note(5, 6, {3, 10.0}, {4, 10.0}, false);
    QCOMPARE(described(log.since(1, 6, fields.read, readField)), QStringList("anything"));
    QCOMPARE(described(log.since(5, 6, fields.read, readField)),
             QStringList("3,30 -> 4,40 changed"));
    log.clear();
    QCOMPARE(described(log.since(5, 6, fields.read, readField)), QStringList("anything"));
}

void tst_PostedEditLog::onlyTheLatestPostsAreKept() {
    const Fields fields;
    PostedEditLog log;
    const quint64 posts = 65;
    for (quint64 post = 0; post < posts; ++post)
        log.note(post, post + 1, {post, 1.0}, {post, 2.0}, false);
    QCOMPARE(described(log.since(0, posts, fields.read, readField)), QStringList("anything"));
    const auto kept = log.since(1, posts, fields.read, readField);
    QVERIFY(kept);
    QCOMPARE(kept->size(), size_t(posts - 1));
    QCOMPARE(values(kept->front().Before), QStringLiteral("1,10"));
    QCOMPARE(values(kept->back().Before), QStringLiteral("64,640"));
}

void tst_PostedEditLog::changedMeansReadDifferently_data() {
    QTest::addColumn<QVariant>("before");
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<bool>("changed");
    QTest::newRow("the same number") << QVariant(10) << QVariant(10) << false;
    QTest::newRow("another number") << QVariant(10) << QVariant(11) << true;
    QTest::newRow("empty both times") << QVariant() << QVariant() << false;
    QTest::newRow("empty, then 0") << QVariant() << QVariant(0) << true;
    // What reads alike is not always the same point.
    QTest::newRow("0, then minus 0") << QVariant(0.0) << QVariant(-0.0) << true;
    QTest::newRow("a whole number, then a real") << QVariant(1) << QVariant(1.0) << true;
}

// Over the fields read, a lookup by its key: the cache it reads was filled before the posts.
void tst_PostedEditLog::changedMeansReadDifferently() {
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(bool, changed);
    const Fields fields;
    PostedEditLog log;
    log.note(1, 2, {before, 10.0}, {after, 99.0}, false);
    for (const Field* field : {&fields.number, &fields.balance}) {
        const auto readings = log.since(1, 2, {field}, readField);
        QVERIFY(readings);
        QCOMPARE(readings->size(), size_t(1));
        QCOMPARE(readings->front().Changed, changed);
    }
}

void tst_PostedEditLog::aFieldWithoutAColumnReadsAsAnyChange() {
    const Fields fields;
    const Field unbound(nullptr, "unbound", "Nazvan1", Field::Kind::Data, FieldType::String, 30);
    PostedEditLog log;
    log.note(1, 2, {1, 10.0}, {1, 12.5}, false);
    QCOMPARE(described(log.since(1, 2, {&fields.number, &unbound}, readField)),
             QStringList("anything"));
}

QTEST_GUILESS_MAIN(tst_PostedEditLog)
#include "tst_postededitlog.moc"
