// The report window with a text of one long line: from creating the window (which reads the
// file) until it has been shown and painted once offscreen. Median of five, wall time.
// Usage: bench_report [LETTERS...] (300000 and 1000000 when none are given).

#include "ui/report/Unit3.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {

QString oneWord(qsizetype letters) {
    return QString(letters, u'ж');
}

QString wordsInOneLine(qsizetype letters) {
    QString text;
    while (text.size() < letters)
        text += QStringLiteral("Остаток на складе ");
    text.truncate(letters);
    return text;
}

double showMilliseconds(const QByteArray& bytes) {
    QFile file(QDir::current().filePath(QStringLiteral("Opisanie3.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the report text");
    file.close();
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        TForm3 form;
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            qFatal("the report window was not shown");
        form.grab();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir place;
    if (!place.isValid() || !QDir::setCurrent(place.path()))
        qFatal("no scratch directory");
    QList<qsizetype> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toLongLong();
    if (sizes.isEmpty())
        sizes = {300000, 1000000};
    for (const qsizetype letters : sizes) {
        std::printf("%8lld letters, one word: %8.1f ms\n", static_cast<long long>(letters),
                    showMilliseconds(oneWord(letters).toUtf8()));
        std::printf("%8lld letters, in words: %8.1f ms\n", static_cast<long long>(letters),
                    showMilliseconds(wordsInOneLine(letters).toUtf8()));
    }
    return 0;
}
