#include "data/EventLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using apteka::EventLog;

// The log support asks for: one line an event, where the state directory says, kept small.
class tst_EventLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eventIsOneLineInTheStateDirectory();
    void fullLogMakesRoomKeepingOneBefore();

private:
    std::unique_ptr<QTemporaryDir> state_;
};

void tst_EventLog::init() {
    state_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_->path()));
}

void tst_EventLog::cleanup() {
    qunsetenv("XDG_STATE_HOME");
}

void tst_EventLog::eventIsOneLineInTheStateDirectory() {
    QCOMPARE(EventLog::path(), state_->filePath("apteka/apteka.log"));
    EventLog::write(QStringLiteral("box error: первая\nвторая"));
    EventLog::write(QStringLiteral("booking saved"));
    QFile log(EventLog::path());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(QStringLiteral(" box error: первая вторая")), qPrintable(lines[0]));
    // Each line starts with the local time to the millisecond.
    QVERIFY(QDateTime::fromString(lines[1].section(' ', 0, 0), Qt::ISODateWithMs).isValid());
}

void tst_EventLog::fullLogMakesRoomKeepingOneBefore() {
    const QString line(1000, QLatin1Char('x'));
    for (int i = 0; i < 1100; ++i)
        EventLog::write(line);
    EventLog::write(QStringLiteral("the last"));
    const QFileInfo now(EventLog::path());
    const QFileInfo before(EventLog::path() + QStringLiteral(".1"));
    QVERIFY(before.exists());
    QVERIFY2(before.size() <= qint64(1024) * 1024 + 2000,
             qPrintable(QString::number(before.size())));
    QVERIFY(now.size() < qint64(200) * 1000);
    QFile log(EventLog::path());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().endsWith(" the last\n"));
}

QTEST_GUILESS_MAIN(tst_EventLog)
#include "tst_eventlog.moc"
