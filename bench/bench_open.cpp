// Times opening the medicines table against the sqlite3 command-line tool
// printing the same rows in the same order, for table directories made by
// `apteka-admin init DIR --generate N`. Usage: bench_open DIR...
#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Gives the process's current resident memory, or -1 when the status file can't be opened or has
// no such line.
long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The time covers starting the tool, reading, sorting, formatting the rows and its exit; the
// output itself is discarded. A non-zero exit code is reported on stderr, and the elapsed time is
// still returned.
double sqliteSeconds(const QString& directory, const QString& file, const QString& sql) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    // The relative file names, in the argument and in joinSql's ATTACH statements, resolve against
    // this directory.
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral("sqlite3"), {file, sql});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "sqlite3 failed: %s\n", process.readAllStandardError().constData());
    return timer.nsecsElapsed() / 1e9;
}

// Attaching lets one sqlite3 run join the three files; the first stock record of a
// medicine gives its balance, as the lookup column does.
const char* joinSql =
    "ATTACH 'kategorii.db' AS k; ATTACH 'sklad.db' AS s; "
    "WITH first_stock AS (SELECT Lek_id, Ostatok FROM (SELECT Lek_id, Ostatok, "
    "ROW_NUMBER() OVER (PARTITION BY Lek_id ORDER BY rowid) AS n FROM s.sklad) WHERE n = 1) "
    "SELECT l.Nazvan1, l.Nazvan2, l.Nazvan3, c.Kategor, l.Cena, f.Ostatok FROM lek_list l "
    "LEFT JOIN k.kategorii c ON c.Id_kategor = l.Id_kategor "
    "LEFT JOIN first_stock f ON f.Lek_id = l.Lek_id "
    "ORDER BY l.Nazvan1, l.Nazvan2, l.Nazvan3;";

void run(const QString& directory) {
    // Lives until run() returns, so the configuration path stays valid through both openings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), directory);
    const qint64 fileBytes = QFileInfo(QDir(directory).filePath("lek_list.DB")).size();

    // Taken before the data module is made, so plainResident counts that module's objects as well
    // as the rows of the plain table.
    const long before = residentKilobytes();
    TDataModule2 module;
    QElapsedTimer timer;

    // The medicines table alone: no lookup fields.
    apteka::dataset::Table plain(QStringLiteral("plain"));
    // Borrows the module's database; being declared after the module, the plain table is destroyed
    // before it.
    plain.DatabaseComponent = &module.Database1;
    plain.TableName = QStringLiteral("lek_list.DB");
    plain.SetIndexFieldNames(QStringLiteral("Nazvan1;Nazvan2;Nazvan3"));
    timer.start();
    plain.Open();
    const double plainOpen = timer.nsecsElapsed() / 1e9;
    const int rows = plain.RecordCount();
    // Must be read while the table is still open, or the rows it holds might already be released.
    const long plainResident = residentKilobytes() - before;
    plain.Close();

    timer.restart();
    module.tabLekar.Open();
    const double lookupOpen = timer.nsecsElapsed() / 1e9;
    module.tabLekar.Close();

    const double plainRead =
        sqliteSeconds(directory, QStringLiteral("lek_list.DB"),
                      QStringLiteral("SELECT * FROM lek_list ORDER BY Nazvan1, Nazvan2, Nazvan3;"));
    const double joinRead =
        sqliteSeconds(directory, QStringLiteral("lek_list.DB"), QString::fromLatin1(joinSql));

    // A ratio above 1 means the program took longer than sqlite3. Resident memory is in kilobytes
    // and the file size in bytes, hence the different factors: 51200 kB against 26214400 bytes
    // prints 50.0 MB, 25.0 MB and 2.00 x.
    std::printf(
        "%9d rows | open %7.3f s, sqlite3 %7.3f s, ratio %5.2f | with lookups %7.3f s, "
        "sqlite3 join %7.3f s, ratio %5.2f | memory %6.1f MB for a %6.1f MB file (%.2f x)\n",
        rows, plainOpen, plainRead, plainOpen / plainRead, lookupOpen, joinRead,
        lookupOpen / joinRead, plainResident / 1024.0, fileBytes / 1048576.0,
        plainResident * 1024.0 / double(fileBytes));
    // Shows each directory's line as soon as it is measured, even when stdout is a pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList directories = application.arguments().mid(1);
    if (directories.isEmpty()) {
        std::fprintf(stderr, "usage: bench_open DIR...\n");
        return 2;
    }
    // Each directory gets its own module and its own memory baseline, but all share one process,
    // so memory kept from an earlier directory is already in the next baseline.
    for (const QString& directory : directories)
        run(directory);
    return 0;
}
