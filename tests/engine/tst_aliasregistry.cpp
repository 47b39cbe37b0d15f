#include "data/engine/AliasRegistry.h"
#include "data/errors/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using apteka::engine::AliasRegistry;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QString& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, QFile::encodeName(value));
        }
    }
    ~EnvironmentValue() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

} // namespace

class tst_AliasRegistry : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pathFollowsXdgConfigHome_data();
    void pathFollowsXdgConfigHome();
    void defineCreatesReadableIni();
    void lookupIgnoresCase();
    void redefineReplaces();
    void missingAliasOrRegistry();
    void invalidNameRefused_data();
    void invalidNameRefused();
    void serverUriIsKeptAsGiven_data();
    void serverUriIsKeptAsGiven();
    void serverUriWithPasswordIsRefused_data();
    void serverUriWithPasswordIsRefused();
    void secretWrittenByHandIsRefusedAndNotShown();
    void unreadableRegistryIsLeftAlone_data();
    void unreadableRegistryIsLeftAlone();
    void aliasUnderItsGroupNameElsewhereIsRead();
    void byteOrderMarkIsRead();
    void namesThatDifferInCaseAreAmbiguous();
    void validNames_data();
    void validNames();

private:
    void writeRegistry(const QByteArray& contents) const;

private:
    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<EnvironmentValue> config_;
};

void tst_AliasRegistry::init() {
    home_ = std::make_unique<QTemporaryDir>();
    config_ = std::make_unique<EnvironmentValue>("XDG_CONFIG_HOME", home_->filePath("config"));
}

void tst_AliasRegistry::cleanup() {
    config_.reset();
    home_.reset();
}

void tst_AliasRegistry::pathFollowsXdgConfigHome_data() {
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << "/somewhere/conf"
                         << "/somewhere/conf/apteka/aliases.ini";
    QTest::newRow("unset") << QString() << "HOME/.config/apteka/aliases.ini";
    QTest::newRow("empty") << ""
                           << "HOME/.config/apteka/aliases.ini";
    QTest::newRow("relative is ignored") << "conf"
                                         << "HOME/.config/apteka/aliases.ini";
}

void tst_AliasRegistry::pathFollowsXdgConfigHome() {
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    const EnvironmentValue home("HOME", home_->path());
    const EnvironmentValue config("XDG_CONFIG_HOME", configHome);
    QCOMPARE(AliasRegistry::registryPath(), expected.replace("HOME", home_->path()));
}

void tst_AliasRegistry::defineCreatesReadableIni() {
    const QString dir = home_->filePath("Аптека склад");
    AliasRegistry::define("lekbaz", dir);
    QCOMPARE(AliasRegistry::registryPath(), home_->filePath("config/apteka/aliases.ini"));
    QCOMPARE(AliasRegistry::target("lekbaz"), std::optional<QString>(dir));

    QFile file(AliasRegistry::registryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("[Aliases]\nlekbaz=" + dir), qPrintable(text));
}

void tst_AliasRegistry::lookupIgnoresCase() {
    AliasRegistry::define("LekBaz", "/data/a");
    QCOMPARE(AliasRegistry::target("lekbaz"), std::optional<QString>("/data/a"));
    QCOMPARE(AliasRegistry::target("LEKBAZ"), std::optional<QString>("/data/a"));
}

void tst_AliasRegistry::redefineReplaces() {
    AliasRegistry::define("lekbaz", "/data/a");
    AliasRegistry::define("other", "/data/o");
    AliasRegistry::define("LEKBAZ", "/data/b");
    const QMap<QString, QString> all = AliasRegistry::all();
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.value("LEKBAZ"), QString("/data/b"));
    QCOMPARE(all.value("other"), QString("/data/o"));
    QCOMPARE(AliasRegistry::target("lekbaz"), std::optional<QString>("/data/b"));
}

void tst_AliasRegistry::missingAliasOrRegistry() {
    QVERIFY(AliasRegistry::all().isEmpty());
    QVERIFY(!AliasRegistry::target("lekbaz"));
    QVERIFY(!QFile::exists(AliasRegistry::registryPath()));
    AliasRegistry::define("other", "/data/o");
    QVERIFY(!AliasRegistry::target("lekbaz"));
}

void tst_AliasRegistry::invalidNameRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("equals") << "a=b";
    QTest::newRow("blank") << "my alias";
    QTest::newRow("dash first") << "-lekbaz";
    QTest::newRow("dot first") << ".lekbaz";
    QTest::newRow("Greek") << "αλφα";
    QTest::newRow("an accent alone") << "\u0306";
    QTest::newRow("other digits") << "\u0665";
}

void tst_AliasRegistry::invalidNameRefused() {
    QFETCH(QString, name);
    QVERIFY(!AliasRegistry::isValidName(name));
    try {
        AliasRegistry::define(name, "/data/a");
        QFAIL("defined");
    } catch (const apteka::DatabaseError& error) {
        QCOMPARE(error.message(), AliasRegistry::invalidNameMessage(name));
        QVERIFY2(error.message().contains("Latin or Cyrillic letters"),
                 qPrintable(error.message()));
    }
    QVERIFY(AliasRegistry::all().isEmpty());
}

void tst_AliasRegistry::serverUriIsKeptAsGiven_data() {
    QTest::addColumn<QString>("uri");
    QTest::newRow("user and host") << "postgresql://clerk@server/apteka";
    QTest::newRow("socket directory") << "postgresql:///apteka?host=/run/postgresql";
    QTest::newRow("two hosts, options")
        << "postgres://clerk@db1:5433,db2/apteka?target_session_attrs=read-write&sslmode=require";
    QTest::newRow("escaped") << "postgresql://%D0%BA@server/%D0%B0%3Db";
}

void tst_AliasRegistry::serverUriIsKeptAsGiven() {
    QFETCH(QString, uri);
    AliasRegistry::define("lekbaz", uri);
    QCOMPARE(AliasRegistry::target("lekbaz"), std::optional<QString>(uri));
}

void tst_AliasRegistry::serverUriWithPasswordIsRefused_data() {
    QTest::addColumn<QString>("uri");
    QTest::newRow("user:password@") << "postgresql://clerk:s3cret@server/apteka";
    QTest::newRow("password parameter") << "postgresql:///apteka?host=/tmp&password=s3cret";
    QTest::newRow("and a broken parameter") << "postgresql://clerk:s3cret@server/apteka?sslmode";
    QTest::newRow("a client key's password") << "postgresql://clerk@h/db?sslpassword=s3cret";
}

void tst_AliasRegistry::serverUriWithPasswordIsRefused() {
    QFETCH(QString, uri);
    try {
        AliasRegistry::define("lekbaz", uri);
        QFAIL("stored");
    } catch (const apteka::DatabaseError& error) {
        // The message never repeats what may be the password.
        QVERIFY2(!error.message().contains("s3cret"), qPrintable(error.message()));
    }
    QVERIFY(!QFile::exists(AliasRegistry::registryPath()));
}

// A secret written into the registry by another hand is refused when the alias is looked up,
// without repeating it, and left out where the targets are shown.
void tst_AliasRegistry::secretWrittenByHandIsRefusedAndNotShown() {
    QVERIFY(QDir().mkpath(QFileInfo(AliasRegistry::registryPath()).absolutePath()));
    QFile file(AliasRegistry::registryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "[Aliases]\nlekbaz=\"postgresql://clerk@h/db?sslpassword=s3cret&sslmode=require\"\n");
    file.close();
    try {
        AliasRegistry::target("lekbaz");
        QFAIL("taken");
    } catch (const apteka::DatabaseError& error) {
        QVERIFY2(!error.message().contains("s3cret"), qPrintable(error.message()));
    }
    QCOMPARE(AliasRegistry::shown(AliasRegistry::all().value("lekbaz")),
             QStringLiteral("postgresql://clerk@h/db?sslmode=require"));
}

void tst_AliasRegistry::unreadableRegistryIsLeftAlone_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("line without '='") << QByteArray("[Aliases]\nlekbaz=/data/a\nnot an entry\n");
    QTest::newRow("open quote") << QByteArray("[Aliases]\nlekbaz=/data/a\n\"other=/data/o\n");
    QTest::newRow("open group") << QByteArray("[Aliases]\nlekbaz=/data/a\n[Other\nx=1\n");
    // Readable as it is, but the writer gives this key back as one no reader takes (found by
    // fuzzing): defining any alias would have left a registry that no program can read.
    QTest::newRow("a key written back unreadable") << QByteArray("[Aliases]\nlekbaz=/data/a\n/=\n");
}

void tst_AliasRegistry::unreadableRegistryIsLeftAlone() {
    QFETCH(QByteArray, contents);
    QVERIFY(QDir().mkpath(QFileInfo(AliasRegistry::registryPath()).absolutePath()));
    QFile file(AliasRegistry::registryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();

    QVERIFY_THROWS_EXCEPTION(apteka::FileError, AliasRegistry::define("other", "/data/b"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), contents);
}

// Found by fuzzing: such an entry was no alias until a definition rewrote the file under
// [Aliases], where it became one.
void tst_AliasRegistry::aliasUnderItsGroupNameElsewhereIsRead() {
    QVERIFY(QDir().mkpath(QFileInfo(AliasRegistry::registryPath()).absolutePath()));
    QFile file(AliasRegistry::registryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Aliases\\7lek=/data/x\n");
    file.close();
    QCOMPARE(AliasRegistry::all(), (QMap<QString, QString>{{"7lek", "/data/x"}}));
    AliasRegistry::define("lekbaz", "/data/a");
    QCOMPARE(AliasRegistry::all(),
             (QMap<QString, QString>{{"7lek", "/data/x"}, {"lekbaz", "/data/a"}}));
    // Written there in another case, it is the alias being defined, and goes.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("Aliases\\lekbAz=/data/old\n");
    file.close();
    AliasRegistry::define("lekbaz", "/data/new");
    QCOMPARE(AliasRegistry::target("lekbaz"), QString("/data/new"));
    QCOMPARE(AliasRegistry::all(), (QMap<QString, QString>{{"lekbaz", "/data/new"}}));
}

void tst_AliasRegistry::writeRegistry(const QByteArray& contents) const {
    QVERIFY(QDir().mkpath(QFileInfo(AliasRegistry::registryPath()).absolutePath()));
    QFile file(AliasRegistry::registryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// Editors on other systems save the file so; the mark is no part of the first line.
void tst_AliasRegistry::byteOrderMarkIsRead() {
    writeRegistry("\xEF\xBB\xBF[Aliases]\nlekbaz=/data/a\nother=/data/o\n");
    QCOMPARE(AliasRegistry::all(),
             (QMap<QString, QString>{{"lekbaz", "/data/a"}, {"other", "/data/o"}}));
    QCOMPARE(AliasRegistry::target("lekbaz"), QString("/data/a"));
    AliasRegistry::define("third", "/data/t");
    QCOMPARE(AliasRegistry::all(),
             (QMap<QString, QString>{
                 {"lekbaz", "/data/a"}, {"other", "/data/o"}, {"third", "/data/t"}}));
}

// Neither entry is taken for the other; defining the alias again leaves one.
void tst_AliasRegistry::namesThatDifferInCaseAreAmbiguous() {
    writeRegistry("[Aliases]\nlekbaz=/nonexistent\nLekbaz=/data/a\nother=/data/o\n");
    try {
        AliasRegistry::target("LEKBAZ");
        QFAIL("one of them taken");
    } catch (const apteka::FileError& error) {
        QVERIFY2(error.message().contains("'lekbaz'") && error.message().contains("'Lekbaz'") &&
                     error.message().contains(AliasRegistry::registryPath()),
                 qPrintable(error.message()));
    }
    QCOMPARE(AliasRegistry::target("other"), QString("/data/o"));
    AliasRegistry::define("lekBAZ", "/data/b");
    QCOMPARE(AliasRegistry::target("lekbaz"), QString("/data/b"));
    QCOMPARE(AliasRegistry::all(),
             (QMap<QString, QString>{{"lekBAZ", "/data/b"}, {"other", "/data/o"}}));
}

void tst_AliasRegistry::validNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lookedUpAs");
    QTest::newRow("Latin") << "lekbaz"
                           << "LEKBAZ";
    QTest::newRow("digits, dot, dash, underscore") << "_apteka-2.old"
                                                   << "_APTEKA-2.OLD";
    QTest::newRow("Cyrillic") << "Лекбаз"
                              << "лекбаз";
    QTest::newRow("Cyrillic with ё") << "Склад-Ёлки"
                                     << "склад-ёлки";
    QTest::newRow("Ukrainian letters") << "Аптека_їжак"
                                       << "АПТЕКА_ЇЖАК";
    // As some keyboards and input methods give й: и and a combining breve.
    QTest::newRow("a letter in two characters") << "Мои\u0306"
                                                << "МОЙ";
}

// Each is kept and found in the other case.
void tst_AliasRegistry::validNames() {
    QFETCH(QString, name);
    QFETCH(QString, lookedUpAs);
    QVERIFY(AliasRegistry::isValidName(name));
    AliasRegistry::define(name, "/data/a");
    AliasRegistry::define("other", "/data/o");
    QCOMPARE(AliasRegistry::target(lookedUpAs), QString("/data/a"));
    QCOMPARE(AliasRegistry::all().size(), 2);
}

QTEST_GUILESS_MAIN(tst_AliasRegistry)
#include "tst_aliasregistry.moc"
