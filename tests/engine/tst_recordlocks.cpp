#include "data/engine/sqlite/RecordLocks.h"
#include "data/errors/Errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using apteka::engine::RecordLocks;

namespace {

// The process's umask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool makeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class tst_RecordLocks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void companionTakesTheTablesMode_data();
    void companionTakesTheTablesMode();
    void symbolicLinkIsRefused_data();
    void symbolicLinkIsRefused();

private:
    QString table() const { return temp_->filePath("sklad.db"); }

    std::unique_ptr<QTemporaryDir> temp_;
};

void tst_RecordLocks::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(makeFile(table(), "table"));
}

void tst_RecordLocks::cleanup() {
    temp_.reset();
}

void tst_RecordLocks::companionTakesTheTablesMode_data() {
    QTest::addColumn<uint>("tableMode");
    QTest::addColumn<uint>("umask");
    QTest::newRow("shared with the group, usual umask") << 0664u << 022u;
    QTest::newRow("for everyone, strict umask") << 0666u << 077u;
    QTest::newRow("the owner's alone, open umask") << 0600u << 0u;
    QTest::newRow("the group reads") << 0640u << 022u;
}

// Another clerk in the table's group must be able to open the companion to lock a record.
void tst_RecordLocks::companionTakesTheTablesMode() {
    QFETCH(uint, tableMode);
    QFETCH(uint, umask);
    QCOMPARE(::chmod(QFile::encodeName(table()).constData(), tableMode), 0);
    const Umask mask(umask);
    RecordLocks locks(table());
    QVERIFY(locks.lock(7));
    QCOMPARE(modeOf(RecordLocks::pathFor(table())), static_cast<mode_t>(tableMode));
}

void tst_RecordLocks::symbolicLinkIsRefused_data() {
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("to a file") << true;
    QTest::newRow("to nothing yet") << false;
}

// Locks through a planted link would create or write the file it names.
void tst_RecordLocks::symbolicLinkIsRefused() {
    QFETCH(bool, targetExists);
    const QString target = temp_->filePath("elsewhere");
    if (targetExists) {
        QVERIFY(makeFile(target, "keep"));
    }
    QVERIFY(QFile::link(target, RecordLocks::pathFor(table())));

    RecordLocks locks(table());
    try {
        locks.lock(1);
        QFAIL("locked through the link");
    } catch (const apteka::FileError& error) {
        QVERIFY2(error.message().contains(RecordLocks::pathFor(table())) &&
                     error.message().contains("symbolic link"),
                 qPrintable(error.message()));
    }
    QCOMPARE(QFile::exists(target), targetExists);
    if (targetExists) {
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));
    }
}

QTEST_GUILESS_MAIN(tst_RecordLocks)
#include "tst_recordlocks.moc"
