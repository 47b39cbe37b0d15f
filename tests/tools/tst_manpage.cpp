#include "tests/support/AdminRun.h"
#include "tools/CommandHelp.h"

#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using apteka::tools::AdminCommand;
using apteka::tools::adminCommands;

namespace {

// What the built apteka-admin prints on stdout for these words.
QString printed(const QStringList& arguments) {
    return apteka::test::runProgram(apteka::test::adminProgram(), arguments,
                                    QProcessEnvironment::systemEnvironment())
        .out;
}

// A line of troff as the words it shows: fonts and quotes dropped, escaped dashes as dashes,
// a macro's name left out.
QString plain(QString line) {
    static const QRegularExpression font(QStringLiteral(R"(\\f[BIRP])"));
    if (line.startsWith(u'.')) {
        line = line.section(u' ', 1);
    }
    return line.remove(font).remove(u'"').replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// The option words (--name) of a text, sorted, each once.
QString optionWords(const QString& text) {
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])--[a-z][a-z-]*)"));
    QSet<QString> words;
    for (const QRegularExpressionMatch& match : option.globalMatch(text)) {
        words.insert(match.captured());
    }
    QStringList sorted(words.cbegin(), words.cend());
    sorted.sort();
    return sorted.join(u' ');
}

// The troff lines of a section of the page, after its .SH line up to the next one.
QStringList section(const QStringList& page, const QString& name) {
    const qsizetype start = page.indexOf(".SH " + name);
    if (start < 0) {
        return {};
    }
    QStringList lines;
    for (qsizetype i = start + 1; i < page.size() && !page[i].startsWith(".SH "); ++i) {
        lines << page[i];
    }
    return lines;
}

// The words of each .TP entry of a section (its tag and its text), under the tag's first word;
// entries of the same first word ("alias set", "alias show") together.
QMap<QString, QString> entries(const QStringList& lines) {
    QMap<QString, QString> found;
    QString name;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] == QLatin1String(".TP") && i + 1 < lines.size()) {
            name = plain(lines[++i]).section(u' ', 0, 0);
        }
        if (!name.isEmpty()) {
            found[name] += plain(lines[i]) + u'\n';
        }
    }
    return found;
}

// The forms of the synopsis, each under the word after "apteka-admin".
QMap<QString, QString> synopses(const QStringList& page) {
    QMap<QString, QString> found;
    QString form;
    // A last .br ends the last form.
    const QStringList lines = section(page, QStringLiteral("SYNOPSIS")) << ".br";
    for (const QString& line : lines) {
        if (line != QLatin1String(".br")) {
            form += plain(line) + u' ';
            continue;
        }
        found[form.section(u' ', 1, 1)] += form + u'\n';
        form.clear();
    }
    return found;
}

// The lines of a --help that give the usage.
QString usageOf(const QString& help) {
    QStringList usage;
    for (const QString& line : help.split(u'\n')) {
        if (line.startsWith(QLatin1String("usage: ")) ||
            line.startsWith(QLatin1String("       apteka-admin"))) {
            usage << line;
        }
    }
    return usage.join(u'\n');
}

// The terms of a --help's option lines ("  --generate N   ...").
QString optionTermsOf(const QString& help) {
    static const QRegularExpression term(QStringLiteral(R"(^  (-\S+))"),
                                         QRegularExpression::MultilineOption);
    QStringList terms;
    for (const QRegularExpressionMatch& match : term.globalMatch(help)) {
        terms << match.captured(1);
    }
    return terms.join(u' ');
}

QStringList commandNames() {
    QStringList names;
    for (const AdminCommand& command : adminCommands()) {
        names << QString(command.name);
    }
    return names;
}

} // namespace

// apteka-admin(1) held against what the program says of itself.
class tst_ManPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void helpListsTheCommandsThatRun();
    void pageHasEveryCommand();
    void programOptionsAgree();
    void commandOptionsAgree_data();
    void commandOptionsAgree();

private:
    QStringList page_;
};

void tst_ManPage::initTestCase() {
    QFile file(qEnvironmentVariable("APTEKA_SOURCE_DIR") + "/share/man/apteka-admin.1");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    page_ = QString::fromUtf8(file.readAll()).split(u'\n');
}

// The list of --help is the table the program finds a command in: each listed one runs (and,
// given no words, names its own usage).
void tst_ManPage::helpListsTheCommandsThatRun() {
    const QStringList help = printed({"--help"}).split(u'\n');
    const qsizetype start = help.indexOf("Commands:");
    QVERIFY(start > 0);
    QStringList listed;
    for (qsizetype i = start + 1; i < help.size() && !help[i].isEmpty(); ++i) {
        listed << help[i].section(u' ', 2, 2);
    }
    QCOMPARE(listed, commandNames());
    for (const AdminCommand& command : adminCommands()) {
        const apteka::test::ProgramResult result = apteka::test::runAdmin(
            {command.name}, QStringLiteral("/nonexistent/config"), QString());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(QLatin1String(command.usage)), qPrintable(result.err));
    }
}

void tst_ManPage::pageHasEveryCommand() {
    QStringList described = entries(section(page_, QStringLiteral("COMMANDS"))).keys();
    QStringList synopsised;
    for (const QString& word : synopses(page_).keys()) {
        if (!word.startsWith(u'-') && word != QLatin1String("COMMAND")) {
            synopsised << word;
        }
    }
    QStringList names = commandNames();
    names.sort();
    QCOMPARE(described, names);
    QCOMPARE(synopsised, names);
}

// The page's OPTIONS are those of the program's own usage.
void tst_ManPage::programOptionsAgree() {
    QString tags;
    for (const auto& entry : entries(section(page_, QStringLiteral("OPTIONS")))) {
        tags += entry.section(u'\n', 0, 0) + u' ';
    }
    QCOMPARE(optionWords(tags), optionWords(usageOf(printed({"--help"}))));
}

void tst_ManPage::commandOptionsAgree_data() {
    QTest::addColumn<QString>("command");
    for (const QString& name : commandNames()) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

// Every option the command's help names is in its entry of the page, and the other way round;
// the help tells each option of its usage and no other, and so does the synopsis.
void tst_ManPage::commandOptionsAgree() {
    QFETCH(QString, command);
    const QString help = printed({command, "--help"});
    const QString usage = optionWords(usageOf(help));
    QCOMPARE(optionWords(entries(section(page_, QStringLiteral("COMMANDS"))).value(command)),
             optionWords(help));
    QCOMPARE(optionWords(optionTermsOf(help)), usage);
    QCOMPARE(optionWords(synopses(page_).value(command)), usage);
}

QTEST_GUILESS_MAIN(tst_ManPage)
#include "tst_manpage.moc"
