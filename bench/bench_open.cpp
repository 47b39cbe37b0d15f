// Times opening the medicines table, alone and with both lookup columns, for store rooms made
// by `apteka-admin init DIR --generate N`: from the table files against the sqlite3 tool
// printing the same rows in the same order, and from a copy on a PostgreSQL server
// (`apteka-admin copy DIR URI`, named by --server before DIR) beside the files and against
// psql. Usage: bench_open [--server URI] DIR... Each DIR is timed in a process of its own, so that
// no memory freed by the one before counts for it; the allocator is set as the program sets it.
#include "app/Startup.h"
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

struct Opening {
    int rows = 0;
    double plain = 0;       // the medicines table alone, sorted by name
    double lookups = 0;     // with the category and balance columns
    long plainResident = 0; // kilobytes the plain opening added
};

// The place an alias names: a directory or a server's URI.
Opening timeOpening(const QString& place) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), place);
    const long before = residentKilobytes();
    TDataModule2 module;
    Opening opening;
    QElapsedTimer timer;

    apteka::dataset::Table plain(QStringLiteral("plain"));
    plain.DatabaseComponent = &module.Database1;
    plain.TableName = QStringLiteral("lek_list.DB");
    plain.SetIndexFieldNames(QStringLiteral("Nazvan1;Nazvan2;Nazvan3"));
    timer.start();
    plain.Open();
    opening.plain = timer.nsecsElapsed() / 1e9;
    opening.rows = plain.RecordCount();
    opening.plainResident = residentKilobytes() - before;
    plain.Close();

    timer.restart();
    module.tabLekar.Open();
    opening.lookups = timer.nsecsElapsed() / 1e9;
    module.tabLekar.Close();
    return opening;
}

// The peer's time for the same rows, and for the join the list shows.
struct PeerReading {
    double plain = 0;
    double join = 0;
};

double peerSeconds(const QString& program, const QStringList& arguments,
                   const QString& workingDir = QString()) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
    return timer.nsecsElapsed() / 1e9;
}

// Attaching lets one sqlite3 run join the three files; the first stock record of a
// medicine gives its balance, as the lookup column does.
const char kSqliteJoin[] =
    "ATTACH 'kategorii.db' AS k; ATTACH 'sklad.db' AS s; "
    "WITH first_stock AS (SELECT Lek_id, Ostatok FROM (SELECT Lek_id, Ostatok, "
    "ROW_NUMBER() OVER (PARTITION BY Lek_id ORDER BY rowid) AS n FROM s.sklad) WHERE n = 1) "
    "SELECT l.Nazvan1, l.Nazvan2, l.Nazvan3, c.Kategor, l.Cena, f.Ostatok FROM lek_list l "
    "LEFT JOIN k.kategorii c ON c.Id_kategor = l.Id_kategor "
    "LEFT JOIN first_stock f ON f.Lek_id = l.Lek_id "
    "ORDER BY l.Nazvan1, l.Nazvan2, l.Nazvan3;";

PeerReading sqliteReading(const QString& directory) {
    const auto sqlite = [&](const char* sql) {
        return peerSeconds(QStringLiteral("sqlite3"),
                           {QStringLiteral("lek_list.DB"), QString::fromLatin1(sql)}, directory);
    };
    return {sqlite("SELECT * FROM lek_list ORDER BY Nazvan1, Nazvan2, Nazvan3;"),
            sqlite(kSqliteJoin)};
}

// The same on the server; the database's collation decides the order there.
const char kPsqlJoin[] =
    "WITH first_stock AS (SELECT DISTINCT ON (\"Lek_id\") \"Lek_id\", \"Ostatok\" FROM sklad "
    "ORDER BY \"Lek_id\", apteka_rowid) "
    "SELECT l.\"Nazvan1\", l.\"Nazvan2\", l.\"Nazvan3\", c.\"Kategor\", l.\"Cena\", f.\"Ostatok\" "
    "FROM lek_list l LEFT JOIN kategorii c ON c.\"Id_kategor\" = l.\"Id_kategor\" "
    "LEFT JOIN first_stock f ON f.\"Lek_id\" = l.\"Lek_id\" "
    "ORDER BY l.\"Nazvan1\", l.\"Nazvan2\", l.\"Nazvan3\"";

PeerReading psqlReading(const QString& uri) {
    const auto psql = [&](const char* sql) {
        return peerSeconds(QStringLiteral("psql"),
                           {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                            QStringLiteral("-t"), QStringLiteral("-c"), QString::fromLatin1(sql),
                            uri});
    };
    return {psql("SELECT * FROM lek_list ORDER BY \"Nazvan1\", \"Nazvan2\", \"Nazvan3\""),
            psql(kPsqlJoin)};
}

void run(const QString& directory, const QString& uri) {
    const Opening files = timeOpening(directory);
    const PeerReading sqlite = sqliteReading(directory);
    const qint64 fileBytes = QFileInfo(QDir(directory).filePath("lek_list.DB")).size();
    std::printf(
        "%9d rows | open %7.3f s, sqlite3 %7.3f s, ratio %5.2f | with lookups %7.3f s, "
        "sqlite3 join %7.3f s, ratio %5.2f | memory %6.1f MB for a %6.1f MB file (%.2f x)\n",
        files.rows, files.plain, sqlite.plain, files.plain / sqlite.plain, files.lookups,
        sqlite.join, files.lookups / sqlite.join, files.plainResident / 1024.0,
        fileBytes / 1048576.0, files.plainResident * 1024.0 / double(fileBytes));
    std::fflush(stdout);
    if (uri.isEmpty())
        return;

    const Opening server = timeOpening(uri);
    const PeerReading psql = psqlReading(uri);
    std::printf("%9d rows | server open %7.3f s, %5.2f x files, psql %7.3f s, ratio %5.2f | "
                "with lookups %7.3f s, %5.2f x files, psql join %7.3f s, ratio %5.2f\n",
                server.rows, server.plain, server.plain / files.plain, psql.plain,
                server.plain / psql.plain, server.lookups, server.lookups / files.lookups,
                psql.join, server.lookups / psql.join);
    if (server.rows != files.rows)
        std::fprintf(stderr, "the server holds %d rows, the files %d\n", server.rows, files.rows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    apteka::app::returnLargeBlocksToTheSystem();
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    // Each DIR with the URI before it, if any.
    std::vector<QStringList> runs;
    QString uri;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--server") && i + 1 < arguments.size()) {
            uri = arguments[++i];
            continue;
        }
        runs.push_back(uri.isEmpty() ? QStringList{arguments[i]}
                                     : QStringList{QStringLiteral("--server"), uri, arguments[i]});
        uri.clear();
    }
    if (runs.empty() || !uri.isEmpty()) {
        std::fprintf(stderr, "usage: bench_open [--server URI] DIR...\n");
        return 2;
    }
    if (runs.size() == 1) {
        const QStringList& run = runs.front();
        ::run(run.back(), run.size() > 1 ? run[1] : QString());
        return 0;
    }
    for (const QStringList& run : runs) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), run);
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0)
            return 1;
    }
    return 0;
}
