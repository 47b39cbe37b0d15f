// The test VFS models the disk the fault and power-loss tests rely on: what it keeps and
// loses at a power loss, and which calls it fails.
#include "tests/support/FaultyVfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using apteka::test::FaultyVfs;
using Call = FaultyVfs::Call;

namespace {

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// One file opened through the default VFS (the FaultyVfs while it lives).
class VfsFile {
public:
    VfsFile(const QString& path, int flags)
        : vfs_(sqlite3_vfs_find(nullptr)), path_(QFile::encodeName(path)),
          memory_(new char[vfs_->szOsFile]), file_(reinterpret_cast<sqlite3_file*>(memory_.get())) {
        rc = vfs_->xOpen(vfs_, path_.constData(), file_, flags | SQLITE_OPEN_READWRITE, nullptr);
    }
    ~VfsFile() {
        if (file_->pMethods)
            file_->pMethods->xClose(file_);
    }
    int write(const QByteArray& bytes, qint64 offset) {
        return file_->pMethods->xWrite(file_, bytes.constData(), int(bytes.size()), offset);
    }
    int truncate(qint64 size) { return file_->pMethods->xTruncate(file_, size); }
    int sync() { return file_->pMethods->xSync(file_, SQLITE_SYNC_NORMAL); }
    int lock() { return file_->pMethods->xLock(file_, SQLITE_LOCK_SHARED); }
    QByteArray readAll() {
        sqlite3_int64 size = 0;
        file_->pMethods->xFileSize(file_, &size);
        QByteArray bytes(size, '\0');
        file_->pMethods->xRead(file_, bytes.data(), int(size), 0);
        return bytes;
    }
    int remove(bool syncDirectory) {
        return vfs_->xDelete(vfs_, path_.constData(), syncDirectory ? 1 : 0);
    }

    int rc;

private:
    sqlite3_vfs* vfs_;
    QByteArray path_;
    std::unique_ptr<char[]> memory_;
    sqlite3_file* file_;
};

int rowsIn(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
    const int rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

} // namespace

class tst_FaultyVfs : public QObject {
    Q_OBJECT
private slots:
    void init();

    void unsyncedChangesAreReadButLost();
    void lossKeepsAPrefixOfTheUnsyncedChanges_data();
    void lossKeepsAPrefixOfTheUnsyncedChanges();
    void newFileNeedsItsDirectorySynced_data();
    void newFileNeedsItsDirectorySynced();
    void deletedFileComesBackUntilItsDirectoryIsSynced_data();
    void deletedFileComesBackUntilItsDirectoryIsSynced();
    void goingAwayWritesEverythingOut();
    void unsyncedChangesFollowARenamedFile();
    void failsTheNthCall_data();
    void failsTheNthCall();
    void commitSurvivesPowerLoss_data();
    void commitSurvivesPowerLoss();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path(const char* name) const { return dir_->filePath(QString::fromLatin1(name)); }
};

void tst_FaultyVfs::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void tst_FaultyVfs::unsyncedChangesAreReadButLost() {
    writeFile(path("f"), "synced");
    FaultyVfs vfs;
    {
        VfsFile file(path("f"), SQLITE_OPEN_MAIN_DB);
        QCOMPARE(file.rc, SQLITE_OK);
        QCOMPARE(file.write("SYNCED", 0), SQLITE_OK);
        QCOMPARE(file.sync(), SQLITE_OK);
        QCOMPARE(file.write(" and more", 6), SQLITE_OK);
        QCOMPARE(VfsFile(path("f"), SQLITE_OPEN_MAIN_DB).readAll(), QByteArray("SYNCED and more"));
        QCOMPARE(bytesOf(path("f")), QByteArray("SYNCED"));
    }
    vfs.powerLoss();
    QCOMPARE(bytesOf(path("f")), QByteArray("SYNCED"));
}

void tst_FaultyVfs::lossKeepsAPrefixOfTheUnsyncedChanges_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<QByteArray>("left");
    QTest::newRow("none") << 0 << QByteArray("0123456789");
    QTest::newRow("the first write") << 1 << QByteArray("ab23456789");
    QTest::newRow("and the truncation") << 2 << QByteArray("ab2345");
    QTest::newRow("all") << 3 << QByteArray("ab2345cd");
    QTest::newRow("more than there are") << 9 << QByteArray("ab2345cd");
}

void tst_FaultyVfs::lossKeepsAPrefixOfTheUnsyncedChanges() {
    QFETCH(int, kept);
    QFETCH(QByteArray, left);
    writeFile(path("f"), "0123456789");
    FaultyVfs vfs;
    {
        VfsFile file(path("f"), SQLITE_OPEN_MAIN_DB);
        file.write("ab", 0);
        file.truncate(6);
        file.write("cd", 6);
        QCOMPARE(file.readAll(), QByteArray("ab2345cd"));
    }
    vfs.powerLoss(kept);
    QCOMPARE(bytesOf(path("f")), left);
}

void tst_FaultyVfs::newFileNeedsItsDirectorySynced_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<bool>("kept");
    QTest::newRow("journal, not synced") << SQLITE_OPEN_MAIN_JOURNAL << false << false;
    // The default VFS syncs the directory at a new journal's first sync.
    QTest::newRow("journal, synced") << SQLITE_OPEN_MAIN_JOURNAL << true << true;
    QTest::newRow("database, synced") << SQLITE_OPEN_MAIN_DB << true << false;
}

void tst_FaultyVfs::newFileNeedsItsDirectorySynced() {
    QFETCH(int, type);
    QFETCH(bool, synced);
    QFETCH(bool, kept);
    // The default VFS gives a journal the mode of its database.
    writeFile(path("t.db"), "");
    FaultyVfs vfs;
    {
        VfsFile file(path("t.db-journal"), type | SQLITE_OPEN_CREATE);
        QCOMPARE(file.rc, SQLITE_OK);
        file.write("bytes", 0);
        if (synced)
            QCOMPARE(file.sync(), SQLITE_OK);
    }
    vfs.powerLoss();
    QCOMPARE(QFile::exists(path("t.db-journal")), kept);
    if (kept)
        QCOMPARE(bytesOf(path("t.db-journal")), QByteArray("bytes"));
}

void tst_FaultyVfs::deletedFileComesBackUntilItsDirectoryIsSynced_data() {
    QTest::addColumn<bool>("syncDirectory");
    QTest::addColumn<bool>("back");
    QTest::newRow("plain delete") << false << true;
    QTest::newRow("delete with a directory sync") << true << false;
}

void tst_FaultyVfs::deletedFileComesBackUntilItsDirectoryIsSynced() {
    QFETCH(bool, syncDirectory);
    QFETCH(bool, back);
    writeFile(path("t.db"), "");
    writeFile(path("t.db-journal"), "synced");
    FaultyVfs vfs;
    {
        VfsFile file(path("t.db-journal"), SQLITE_OPEN_MAIN_JOURNAL);
        QCOMPARE(file.rc, SQLITE_OK);
        QCOMPARE(file.write("unsynced", 0), SQLITE_OK);
        QCOMPARE(file.remove(syncDirectory), SQLITE_OK);
    }
    QVERIFY(!QFile::exists(path("t.db-journal")));
    vfs.powerLoss();
    QCOMPARE(QFile::exists(path("t.db-journal")), back);
    if (back)
        QCOMPARE(bytesOf(path("t.db-journal")), QByteArray("synced"));
}

void tst_FaultyVfs::goingAwayWritesEverythingOut() {
    writeFile(path("f"), "old");
    {
        FaultyVfs vfs;
        VfsFile(path("f"), SQLITE_OPEN_MAIN_DB).write("new", 0);
    }
    QCOMPARE(bytesOf(path("f")), QByteArray("new"));
}

void tst_FaultyVfs::unsyncedChangesFollowARenamedFile() {
    writeFile(path("f"), "old");
    {
        FaultyVfs vfs;
        VfsFile(path("f"), SQLITE_OPEN_MAIN_DB).write("new", 0);
        QVERIFY(QFile::rename(path("f"), path("g")));
        QCOMPARE(VfsFile(path("g"), SQLITE_OPEN_MAIN_DB).readAll(), QByteArray("new"));
    }
    QCOMPARE(bytesOf(path("g")), QByteArray("new"));
}

void tst_FaultyVfs::failsTheNthCall_data() {
    QTest::addColumn<bool>("once");
    QTest::addColumn<QList<int>>("results");
    QTest::newRow("from the second on") << false << QList<int>{0, SQLITE_FULL, SQLITE_FULL};
    QTest::newRow("the second only") << true << QList<int>{0, SQLITE_FULL, 0};
}

void tst_FaultyVfs::failsTheNthCall() {
    QFETCH(bool, once);
    QFETCH(QList<int>, results);
    writeFile(path("f"), "");
    FaultyVfs vfs;
    VfsFile file(path("f"), SQLITE_OPEN_MAIN_DB);
    QCOMPARE(file.write("x", 0), SQLITE_OK);
    vfs.failAt(Call::Write, 2, SQLITE_FULL, once);
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(file.lock(), SQLITE_OK);
        seen << file.write("y", i + 1);
    }
    QCOMPARE(seen, results);
    QVERIFY(vfs.faultHit());
    QCOMPARE(vfs.calls(Call::Write), 4);
    QCOMPARE(vfs.calls(Call::Lock), 3);
    // A failed write changes nothing.
    QCOMPARE(file.readAll(), once ? QByteArray("xy\0y", 4) : QByteArray("xy"));
    vfs.clearFault();
    QCOMPARE(file.write("z", 0), SQLITE_OK);
}

void tst_FaultyVfs::commitSurvivesPowerLoss_data() {
    QTest::addColumn<QByteArray>("synchronous");
    QTest::addColumn<int>("rows");
    QTest::newRow("off: nothing is synced") << QByteArray("OFF") << 0;
    // The journal's delete is the commit, and only EXTRA syncs it: a journal that comes
    // back rolls the committed transaction back.
    QTest::newRow("full: the journal comes back") << QByteArray("FULL") << 0;
    QTest::newRow("extra") << QByteArray("EXTRA") << 1;
}

void tst_FaultyVfs::commitSurvivesPowerLoss() {
    QFETCH(QByteArray, synchronous);
    QFETCH(int, rows);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path("t.db")).constData(), &db);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    FaultyVfs vfs;
    sqlite3_open_v2(QFile::encodeName(path("t.db")).constData(), &db, SQLITE_OPEN_READWRITE,
                    nullptr);
    QCOMPARE(sqlite3_exec(db, ("PRAGMA synchronous=" + synchronous).constData(), nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QCOMPARE(rowsIn(path("t.db")), 1);
    vfs.powerLoss();
    QCOMPARE(rowsIn(path("t.db")), rows);
}

QTEST_GUILESS_MAIN(tst_FaultyVfs)
#include "tst_faultyvfs.moc"
