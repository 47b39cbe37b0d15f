#include "data/EventLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace apteka {

namespace {

constexpr qint64 kLargestLog = qint64(1024) * 1024;

} // namespace

QString EventLog::path() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/apteka/apteka.log");
}

void EventLog::write(const QString& what) {
    QString text = what;
    // One event, one line, whatever the text holds.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray line =
        (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + text)
            .toUtf8() +
        '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);

    const QString file = path();
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        return;
    }
    if (QFileInfo(file).size() > kLargestLog) {
        QFile::remove(file + QStringLiteral(".1"));
        QFile::rename(file, file + QStringLiteral(".1"));
    }
    QFile log(file);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        log.write(line);
    }
}

} // namespace apteka
