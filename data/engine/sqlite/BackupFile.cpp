#include "data/engine/BackupFile.h"

#include "data/engine/sqlite/Sqlite.h"
#include "data/engine/sqlite/TableFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>

namespace apteka::engine {

namespace {

using sqlite::Connection;
using sqlite::Failure;

const char kFormat[] = "apteka backup 1";
const char kTableKind[] = "table";
const char kTextKind[] = "text";
const char kReportTextName[] = "Opisanie3.txt";
constexpr size_t kChunk = 10000;

struct Content {
    QString name;
    QString kind;
    QByteArray bytes;
};

// Covers the manifest's time and source as well, so that neither can be changed unseen.
QString checksumOf(const QString& taken, const QString& source,
                   const std::vector<Content>& contents) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addText = [&](const QString& text) {
        hash.addData(text.toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    };
    addText(taken);
    addText(source);
    for (const Content& content : contents) {
        addText(content.name);
        addText(content.kind);
        const quint64 size = qToBigEndian(static_cast<quint64>(content.bytes.size()));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
        hash.addData(content.bytes);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void checkMade(const QTemporaryDir& dir) {
    if (!dir.isValid()) {
        throw FileError(
            QStringLiteral("Cannot make a temporary directory: %1").arg(dir.errorString()));
    }
}

// A name from the file becomes a path: nothing but a plain file name is taken.
void checkPlainName(const QString& backup, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..") || name.contains(QChar(0))) {
        throw FileError(QStringLiteral("%1 is no backup of a store room: it names a table '%2'")
                            .arg(backup, name));
    }
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    }
    return file.readAll();
}

void putBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

// The table as a table file of its own, the rows in its own field order.
QByteArray tableFileOf(const TableSnapshot& table, const QString& path,
                       const std::function<void(qint64)>& rowsWritten) {
    TableFile::create(path, table.schema);
    {
        const std::unique_ptr<TableFile> file = TableFile::open(path);
        std::vector<std::vector<QVariant>> chunk;
        const auto flush = [&] {
            file->insertRows(chunk);
            rowsWritten(static_cast<qint64>(chunk.size()));
            chunk.clear();
        };
        for (int slot = 0; slot < table.rows.slotCount(); ++slot) {
            if (table.rows.isLive(slot)) {
                chunk.push_back(table.rows.row(slot));
                if (chunk.size() == kChunk) {
                    flush();
                }
            }
        }
        if (!chunk.empty()) {
            flush();
        }
        for (auto it = table.numbers.cbegin(); it != table.numbers.cend(); ++it) {
            file->recordNumber(it.key(), it.value());
        }
        if (!table.journal.empty()) {
            file->addJournalEntries(table.journal);
        }
    }
    return bytesOf(path);
}

Connection openContainer(const QString& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        sqlite::fail(db.get(), rc, Failure::File, path);
    }
    sqlite3_extended_result_codes(db.get(), 1);
    return db;
}

struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

void insertContent(sqlite3* db, const QString& path, const Content& content) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "INSERT INTO content (name, kind, bytes) VALUES (?, ?, ?)", -1,
                                &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
    if (rc == SQLITE_OK) {
        const QByteArray name = content.name.toUtf8();
        const QByteArray kind = content.kind.toUtf8();
        sqlite3_bind_text(raw, 1, name.constData(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 2, kind.constData(), static_cast<int>(kind.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob64(raw, 3, content.bytes.constData(),
                            static_cast<sqlite3_uint64>(content.bytes.size()), SQLITE_STATIC);
        rc = sqlite3_step(raw);
    }
    if (rc != SQLITE_DONE) {
        sqlite::fail(db, rc, Failure::Create, path);
    }
}

void writeContainer(const QString& path, const QString& taken, const QString& source,
                    const QString& checksum, const std::vector<Content>& contents) {
    const Connection db = openContainer(path, SQLITE_OPEN_READWRITE);
    sqlite::exec(db.get(), QStringLiteral("PRAGMA synchronous = FULL"), Failure::Create, path);
    sqlite::Transaction transaction(db.get(), sqlite::Transaction::Kind::Write, Failure::Create,
                                    path);
    sqlite::exec(
        db.get(),
        QStringLiteral("CREATE TABLE manifest (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        Failure::Create, path);
    sqlite::exec(db.get(),
                 QStringLiteral("CREATE TABLE content (name TEXT PRIMARY KEY, kind TEXT NOT NULL "
                                "CHECK (kind IN ('table', 'text')), bytes BLOB NOT NULL)"),
                 Failure::Create, path);
    sqlite::Statement manifest(db.get(),
                               QStringLiteral("INSERT INTO manifest (key, value) VALUES (?, ?)"),
                               Failure::Create, path);
    const std::pair<const char*, QString> entries[] = {{"format", QLatin1String(kFormat)},
                                                       {"taken", taken},
                                                       {"source", source},
                                                       {"sha256", checksum}};
    for (const auto& [key, value] : entries) {
        manifest.reset();
        manifest.bindText(1, QLatin1String(key));
        manifest.bindText(2, value);
        manifest.run();
    }
    for (const Content& content : contents) {
        insertContent(db.get(), path, content);
    }
    transaction.commit();
}

struct Read {
    QMap<QString, QString> manifest;
    std::vector<Content> contents;
};

Read readContainer(const QString& path) {
    const Connection db = openContainer(path, SQLITE_OPEN_READONLY);
    Read read;
    sqlite::Transaction snapshot(db.get(), sqlite::Transaction::Kind::Read, Failure::File, path);
    sqlite::Statement manifest(db.get(), QStringLiteral("SELECT key, value FROM manifest"),
                               Failure::File, path);
    while (manifest.next()) {
        read.manifest.insert(manifest.textAt(0), manifest.textAt(1));
    }
    sqlite::Statement content(db.get(),
                              QStringLiteral("SELECT name, kind, bytes FROM content ORDER BY "
                                             "kind, name"),
                              Failure::File, path);
    while (content.next()) {
        const std::string_view bytes = content.bytesAt(2);
        read.contents.push_back({content.textAt(0), content.textAt(1),
                                 QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))});
    }
    return read;
}

} // namespace

QString writeBackup(const QString& path, const Backup& backup,
                    const std::function<void(qint64)>& rowsWritten) {
    const QTemporaryDir tables;
    checkMade(tables);
    std::vector<Content> contents;
    for (const TableSnapshot& table : backup.tables) {
        contents.push_back({table.fileName, QLatin1String(kTableKind),
                            tableFileOf(table, tables.filePath(table.fileName), rowsWritten)});
    }
    if (backup.reportText) {
        contents.push_back(
            {QLatin1String(kReportTextName), QLatin1String(kTextKind), *backup.reportText});
    }
    std::sort(contents.begin(), contents.end(), [](const Content& a, const Content& b) {
        return std::tie(a.kind, a.name) < std::tie(b.kind, b.name);
    });
    const QString taken = backup.taken.toUTC().toString(Qt::ISODateWithMs);
    QString checksum = checksumOf(taken, backup.source, contents);

    const QFileInfo target(path);
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!part.open()) {
        throw FileError(
            QStringLiteral("Cannot create a file beside %1: %2").arg(path, part.errorString()));
    }
    part.close();
    writeContainer(part.fileName(), taken, backup.source, checksum, contents);
    if (std::rename(QFile::encodeName(part.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        throw FileError(QStringLiteral("Cannot put the backup in place as %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    part.setAutoRemove(false);
    return checksum;
}

Backup readBackup(const QString& path) {
    if (!QFileInfo(path).isFile()) {
        throw FileError(QStringLiteral("No such backup file: %1").arg(path));
    }
    Read read;
    try {
        read = readContainer(path);
    } catch (const Error& error) {
        throw FileError(
            QStringLiteral("%1 is no backup of a store room: %2").arg(path, error.message()));
    }
    if (read.manifest.value(QStringLiteral("format")) != QLatin1String(kFormat)) {
        throw FileError(QStringLiteral("%1 is no backup of a store room: it holds no manifest of "
                                       "the format '%2'")
                            .arg(path, QLatin1String(kFormat)));
    }
    Backup backup;
    const QString taken = read.manifest.value(QStringLiteral("taken"));
    backup.taken = QDateTime::fromString(taken, Qt::ISODateWithMs);
    backup.source = read.manifest.value(QStringLiteral("source"));
    backup.checksum = read.manifest.value(QStringLiteral("sha256"));
    if (checksumOf(taken, backup.source, read.contents) != backup.checksum) {
        throw FileError(QStringLiteral("%1: the checksum fails; the backup is damaged and is not "
                                       "used")
                            .arg(path));
    }
    const QTemporaryDir tables;
    checkMade(tables);
    for (const Content& content : read.contents) {
        if (content.kind == QLatin1String(kTextKind)) {
            backup.reportText = content.bytes;
            continue;
        }
        checkPlainName(path, content.name);
        const QString file = tables.filePath(content.name);
        putBytes(file, content.bytes);
        const std::unique_ptr<TableFile> table = TableFile::open(file);
        backup.tables.push_back({content.name, table->schema(), table->readAllExactly(),
                                 table->recordedNumbers(), table->journalEntries({})});
    }
    return backup;
}

} // namespace apteka::engine
