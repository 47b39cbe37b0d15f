#include "tools/Commands.h"

#include "data/engine/BackupFile.h"
#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/CommandLine.h"
#include "tools/Progress.h"
#include "tools/StoreRoom.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace apteka::tools {

const char kBackupUsage[] =
    "usage: apteka-admin backup STORE FILE [--force] | backup --verify FILE";
const char kRestoreUsage[] = "usage: apteka-admin restore FILE TARGET [--force [--while-open]]";

namespace {

const char kReportText[] = "Opisanie3.txt";

QString reportTextPath(const QString& directory) {
    return QDir(directory).filePath(QLatin1String(kReportText));
}

std::optional<QByteArray> reportTextIn(const QString& place) {
    if (engine::namesServer(place)) {
        return std::nullopt;
    }
    QFile text(reportTextPath(place));
    if (!text.exists()) {
        return std::nullopt;
    }
    if (!text.open(QIODevice::ReadOnly)) {
        throw FileError(
            QStringLiteral("Cannot read %1: %2").arg(text.fileName(), text.errorString()));
    }
    return text.readAll();
}

// What a backup holds, one line for the file and one for each table.
QStringList describe(const QString& file, const engine::Backup& backup) {
    QStringList lines{
        QStringLiteral("%1: taken %2 from %3, sha256 %4")
            .arg(file, backup.taken.toString(Qt::ISODate), backup.source, backup.checksum)};
    for (const engine::TableSnapshot& table : backup.tables) {
        qint64 rows = 0;
        for (int slot = 0; slot < table.rows.slotCount(); ++slot) {
            rows += table.rows.isLive(slot) ? 1 : 0;
        }
        lines << QStringLiteral("  %1: %2 rows, %3 journal entries")
                     .arg(table.fileName)
                     .arg(rows)
                     .arg(table.journal.size());
    }
    if (backup.reportText) {
        lines << QStringLiteral("  %1: %2 bytes")
                     .arg(QLatin1String(kReportText))
                     .arg(backup.reportText->size());
    }
    return lines;
}

qint64 rowsOf(const engine::Backup& backup) {
    qint64 rows = 0;
    for (const engine::TableSnapshot& table : backup.tables) {
        rows += table.rows.slotCount();
    }
    return rows;
}

int verify(const CommandWords& words) {
    if (words.has("--force")) {
        throw UsageError{QStringLiteral("'--force' does not go with '--verify'"), kBackupUsage};
    }
    checkPlaces(words, {QStringLiteral("FILE")}, 1, kBackupUsage);
    const QString file = words.places[0];
    engine::Backup backup;
    {
        const Progress::EndAtOnce nothingWritten;
        backup = engine::readBackup(file);
    }
    printLines(describe(file, backup));
    return ExitOk;
}

void putReportText(const QString& path, const QByteArray& text) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(path, out.errorString()));
    }
}

} // namespace

int backupCommand(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}, {"--verify"}}, kBackupUsage);
    if (words.has("--verify")) {
        return verify(words);
    }
    checkPlaces(words, {QStringLiteral("STORE"), QStringLiteral("FILE")}, 2, kBackupUsage);
    const QString file = words.places[1];
    if (QFileInfo(file).isDir()) {
        throw FileError(QStringLiteral("%1 is a directory; name the backup file").arg(file));
    }
    if (QFileInfo::exists(file) && !words.has("--force")) {
        throw Error(QStringLiteral("%1 exists already; use --force to replace it").arg(file));
    }
    Progress progress(QStringLiteral("backing up"));
    engine::Backup backup;
    {
        const Progress::EndAtOnce nothingWritten;
        const QString place = storePlace(words.places[0]);
        const std::unique_ptr<engine::Storage> storage = engine::openStorage(place);
        backup.taken = QDateTime::currentDateTimeUtc();
        backup.source = storage->location();
        backup.tables = storage->snapshot(schema::standardFileNames());
        backup.reportText = reportTextIn(place);
    }
    progress.start(rowsOf(backup));
    backup.checksum =
        engine::writeBackup(file, backup, [&](qint64 rows) { progress.advance(rows); });
    progress.finish();
    printLines(describe(file, backup));
    return ExitOk;
}

// On a server the report text stays beside the program, as init leaves it.
int restoreCommand(const QStringList& args) {
    const CommandWords words = parseWords(args, {{"--force"}, {"--while-open"}}, kRestoreUsage);
    checkPlaces(words, {QStringLiteral("FILE"), QStringLiteral("TARGET")}, 2, kRestoreUsage);
    const engine::Existing existing = replacingAllowed(words, kRestoreUsage);
    const QString file = words.places[0];
    const QString target = words.places[1];
    Progress progress(QStringLiteral("restoring"));
    engine::Backup backup;
    {
        const Progress::EndAtOnce nothingWritten;
        backup = engine::readBackup(file);
    }
    const bool besideTables = backup.reportText && !engine::namesServer(target);
    if (besideTables && existing == engine::Existing::Refused &&
        QFileInfo::exists(reportTextPath(target))) {
        throw Error(QStringLiteral("%1 exists already; use --force to replace it")
                        .arg(reportTextPath(target)));
    }
    QStringList lines =
        StoreRoom::of(file, std::move(backup.tables)).writeTo(target, existing, progress);
    progress.finish();
    if (besideTables) {
        const QString path = reportTextPath(existingDirectory(target));
        putReportText(path, *backup.reportText);
        lines << QStringLiteral("%1: restored").arg(path);
    }
    printLines(lines);
    return ExitOk;
}

} // namespace apteka::tools
