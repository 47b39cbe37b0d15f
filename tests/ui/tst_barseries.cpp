#include "ui/controls/BarSeries.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using namespace apteka::ui;

namespace {

struct Labelled {
    double x;
    QString label;
};

std::vector<ChartPoint> pointsOf(const QList<Labelled>& items) {
    std::vector<ChartPoint> points;
    for (const Labelled& item : items)
        points.push_back({item.x, 1.0, item.label, true});
    return points;
}

QStringList labelsOf(const BarSeries& series) {
    QStringList labels;
    for (qsizetype i = 0; i < series.count(); ++i)
        labels.append(series.label(i));
    return labels;
}

// A small stock list: a bar, a zero balance, one without stock, a tall one, one after a gap.
std::vector<ChartPoint> smallStock() {
    return {{1, 500, "1", true},
            {2, 0, "2", true},
            {3, 0, "3", false},
            {4, 1000, "4", true},
            {6, 250, "6", true}};
}

} // namespace

Q_DECLARE_METATYPE(QList<Labelled>)

class tst_BarSeries : public QObject {
    Q_OBJECT

private slots:
    void setPointsSortsStably_data();
    void setPointsSortsStably();
    void addPointGoesAfterEqualX();
    void pointKeepsValues();
};

void tst_BarSeries::setPointsSortsStably_data() {
    QTest::addColumn<QList<Labelled>>("input");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("shuffled with ties")
        << QList<Labelled>{{3, "a"}, {1, "b"}, {3, "c"}, {2, "d"}, {1, "e"}, {3, "f"}}
        << QStringList{"b", "e", "d", "a", "c", "f"};
    QTest::newRow("already in order") << QList<Labelled>{{1, "a"}, {1, "b"}, {2, "c"}, {5, "d"}}
                                      << QStringList{"a", "b", "c", "d"};
    QTest::newRow("descending") << QList<Labelled>{{9, "a"}, {5, "b"}, {-1, "c"}}
                                << QStringList{"c", "b", "a"};
    QTest::newRow("empty") << QList<Labelled>{} << QStringList{};
    // Not whole numbers, and whole numbers too far apart to count into place, are sorted.
    QTest::newRow("fractions") << QList<Labelled>{{2.5, "a"}, {-0.5, "b"}, {2.5, "c"}, {1, "d"}}
                               << QStringList{"b", "d", "a", "c"};
    QTest::newRow("far apart") << QList<Labelled>{{1e9, "a"}, {-1e9, "b"}, {0, "c"}, {1e9, "d"}}
                               << QStringList{"b", "c", "a", "d"};
    // Enough points that a sort which is not stable shows it.
    QList<Labelled> many;
    QStringList byX[5];
    for (int i = 0; i < 500; ++i) {
        const int x = (i * 7) % 5;
        many.append({double(x), QString::number(i)});
        byX[x].append(QString::number(i));
    }
    QTest::newRow("many ties") << many << (byX[0] + byX[1] + byX[2] + byX[3] + byX[4]);
}

void tst_BarSeries::setPointsSortsStably() {
    QFETCH(QList<Labelled>, input);
    QFETCH(QStringList, labels);
    BarSeries series;
    QSignalSpy changed(&series, &BarSeries::changed);
    series.setPoints(pointsOf(input));
    QCOMPARE(labelsOf(series), labels);
    QVERIFY(std::is_sorted(series.xValues().begin(), series.xValues().end()));
    QCOMPARE(changed.count(), 1);
}

void tst_BarSeries::addPointGoesAfterEqualX() {
    BarSeries series;
    series.setPoints(pointsOf({{1, "a"}, {2, "b"}, {2, "c"}, {3, "d"}}));
    series.addPoint(2, 7, "e", true);
    series.addPoint(0, 7, "f", true);
    series.addPoint(9, 7, "g", false);
    series.addPoint(1, 7, "h", true);
    QCOMPARE(labelsOf(series), (QStringList{"f", "a", "h", "b", "c", "e", "d", "g"}));
    // What the axis knows of each label without reading it goes along with it.
    series.setPoints(pointsOf({{1, "12"}, {3, "x1"}, {5, ""}}));
    series.addPoint(2, 7, "345", true);
    series.addPoint(4, 7, "-4", true);
    QList<int> digits;
    for (qsizetype i = 0; i < series.count(); ++i)
        digits.append(series.labelDigits(i));
    QCOMPARE(digits, (QList<int>{2, 3, 0, 0, 0}));
    // Labels that are the X values are written out when a point with a text of its own comes.
    apteka::ui::ChartColumns numbered;
    numbered.x = {100, -12, 0, 5};
    numbered.y = {1, 1, 1, 1};
    numbered.coloured = {1, 1, 1, 1};
    numbered.labelsAreX = true;
    numbered.labelled = {1, 1, 0, 1};
    series.setColumns(std::move(numbered));
    auto digitsOf = [&] {
        QList<int> counted;
        for (qsizetype i = 0; i < series.count(); ++i)
            counted.append(series.labelDigits(i));
        return counted;
    };
    QCOMPARE(labelsOf(series), (QStringList{"-12", "", "5", "100"}));
    QCOMPARE(digitsOf(), (QList<int>{0, 0, 1, 3}));
    QVERIFY(!series.hasLabel(1) && series.hasLabel(0));
    series.addPoint(7, 7, "семь", true);
    QCOMPARE(labelsOf(series), (QStringList{"-12", "", "5", "семь", "100"}));
    QCOMPARE(digitsOf(), (QList<int>{0, 0, 1, 0, 3}));
    QVERIFY(!series.hasLabel(1) && series.hasLabel(0));
}

void tst_BarSeries::pointKeepsValues() {
    BarSeries series;
    series.setPoints(smallStock());
    series.addPoint(5, -3.5, "пять", false);
    const ChartPoint point = series.point(4);
    QCOMPARE(point.x, 5.0);
    QCOMPARE(point.y, -3.5);
    QCOMPARE(point.label, QStringLiteral("пять"));
    QVERIFY(!point.hasColour);
    QVERIFY(series.point(3).hasColour);
    QCOMPARE(series.point(3).y, 1000.0);
}

QTEST_MAIN(tst_BarSeries)
#include "tst_barseries.moc"
