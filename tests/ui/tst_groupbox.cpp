#include "data/Unit2.h"
#include "tests/support/TableFixture.h"
#include "ui/controls/GroupBox.h"
#include "ui/main/Unit1.h"

#include <QtTest>
#include <QtWidgets>
#include <memory>

using apteka::test::TableFixture;
using apteka::ui::GroupBox;

namespace {

// The first row from the top where the column shows the colour; -1 when none does.
int firstRowOf(const QImage& image, int column, QColor colour) {
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(column, y) == colour.rgb())
            return y;
    return -1;
}

// The rows and columns of the title's ink, within the band above the contents.
QRect titleInk(const QImage& image, QColor ink, int bandHeight) {
    QRect found;
    for (int y = 0; y < bandHeight; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == ink.rgb())
                found |= QRect(x, y, 1, 1);
    return found;
}

} // namespace

// The main window's group boxes, as the clerk sees them.
class tst_GroupBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleStandsOnTheBrokenFrameLine_data();
    void titleStandsOnTheBrokenFrameLine();
    void contentsStandAtTheirDistanceUnderTheLine();

private:
    GroupBox* box(const char* name) const;

    std::unique_ptr<TableFixture> fixture_;
};

void tst_GroupBox::initTestCase() {
    fixture_ = std::make_unique<TableFixture>();
    DataModule2 = new TDataModule2;
    Form1 = new TForm1;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

void tst_GroupBox::cleanupTestCase() {
    delete Form1;
    Form1 = nullptr;
    delete DataModule2;
    DataModule2 = nullptr;
    fixture_.reset();
}

GroupBox* tst_GroupBox::box(const char* name) const {
    return Form1->findChild<GroupBox*>(QString::fromLatin1(name));
}

void tst_GroupBox::titleStandsOnTheBrokenFrameLine_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_GroupBox::titleStandsOnTheBrokenFrameLine() {
    QFETCH(QString, name);
    GroupBox* groupBox = box(name.toLatin1().constData());
    QVERIFY(groupBox);
    const QImage image = groupBox->grab().toImage();
    const QColor line = groupBox->palette().color(QPalette::Dark);
    const QColor ink = groupBox->palette().color(QPalette::WindowText);

    // The top line, found left of the title and right of it, is one row.
    const int top = firstRowOf(image, 3, line);
    QVERIFY(top >= 0);
    QCOMPARE(firstRowOf(image, image.width() - 6, line), top);

    // It runs through the middle of the title's height: the text stands across it.
    const int textHeight = groupBox->fontMetrics().height();
    QVERIFY2(std::abs(top - textHeight / 2) <= 1, qPrintable(QString::number(top)));
    const QRect text = titleInk(image, ink, textHeight);
    QVERIFY(text.top() < top && text.bottom() > top);
    QVERIFY(text.left() > 8);

    // Broken behind the title: no line from the title's leading blank to its last letter.
    for (int x = 8; x <= text.right(); ++x)
        QVERIFY2(image.pixel(x, top) != line.rgb(), qPrintable(QString::number(x)));
}

void tst_GroupBox::contentsStandAtTheirDistanceUnderTheLine() {
    GroupBox* groupBox = box("GroupBox1");
    QVERIFY(groupBox);
    const QImage image = groupBox->grab().toImage();
    const int top = firstRowOf(image, 3, groupBox->palette().color(QPalette::Dark));
    QVERIFY(top >= 0);
    const QWidget* label = groupBox->findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(label->y(), 32);
    const int under = label->y() - top;
    QVERIFY2(under >= 22 && under <= 25, qPrintable(QString::number(under)));
}

QTEST_MAIN(tst_GroupBox)
#include "tst_groupbox.moc"
