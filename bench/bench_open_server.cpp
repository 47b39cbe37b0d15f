// Times opening the medicines table of one store room kept twice, as table files and in a
// PostgreSQL database (`apteka-admin copy DIR URI`), against psql printing the same join in
// the same order. Usage: bench_open_server DIR URI [DIR URI]...
#include "data/Unit2.h"
#include "data/engine/AliasRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

struct Opening {
    int rows = 0;
    double plain = 0;   // the medicines table alone, sorted by name
    double lookups = 0; // with the category and balance columns
};

Opening timeOpening(const QString& place) {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    apteka::engine::AliasRegistry::define(QStringLiteral("lekbaz"), place);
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
    plain.Close();

    timer.restart();
    module.tabLekar.Open();
    opening.lookups = timer.nsecsElapsed() / 1e9;
    module.tabLekar.Close();
    return opening;
}

// The first stock record of a medicine (in row id order) gives its balance, as the lookup
// column does. The database's collation decides the order: the program's is the Russian one.
const char kJoinSql[] =
    "WITH first_stock AS (SELECT DISTINCT ON (\"Lek_id\") \"Lek_id\", \"Ostatok\" FROM sklad "
    "ORDER BY \"Lek_id\", apteka_rowid) "
    "SELECT l.\"Nazvan1\", l.\"Nazvan2\", l.\"Nazvan3\", c.\"Kategor\", l.\"Cena\", f.\"Ostatok\" "
    "FROM lek_list l LEFT JOIN kategorii c ON c.\"Id_kategor\" = l.\"Id_kategor\" "
    "LEFT JOIN first_stock f ON f.\"Lek_id\" = l.\"Lek_id\" "
    "ORDER BY l.\"Nazvan1\", l.\"Nazvan2\", l.\"Nazvan3\"";

double psqlSeconds(const QString& uri, const QString& sql) {
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                   QStringLiteral("-t"), QStringLiteral("-c"), sql, uri});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "psql failed: %s\n", process.readAllStandardError().constData());
    return timer.nsecsElapsed() / 1e9;
}

void run(const QString& directory, const QString& uri) {
    const Opening files = timeOpening(directory);
    const Opening server = timeOpening(uri);
    const double plainRead = psqlSeconds(
        uri,
        QStringLiteral("SELECT * FROM lek_list ORDER BY \"Nazvan1\", \"Nazvan2\", \"Nazvan3\""));
    const double joinRead = psqlSeconds(uri, QString::fromLatin1(kJoinSql));
    std::printf("%9d rows | server open %7.3f s, %5.2f x files, psql %7.3f s, ratio %5.2f | "
                "with lookups %7.3f s, %5.2f x files, psql join %7.3f s, ratio %5.2f\n",
                server.rows, server.plain, server.plain / files.plain, plainRead,
                server.plain / plainRead, server.lookups, server.lookups / files.lookups, joinRead,
                server.lookups / joinRead);
    if (server.rows != files.rows)
        std::fprintf(stderr, "the server holds %d rows, the files %d\n", server.rows, files.rows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList places = application.arguments().mid(1);
    if (places.isEmpty() || places.size() % 2 != 0) {
        std::fprintf(stderr, "usage: bench_open_server DIR URI [DIR URI]...\n");
        return 2;
    }
    for (int i = 0; i < places.size(); i += 2)
        run(places[i], places[i + 1]);
    return 0;
}
