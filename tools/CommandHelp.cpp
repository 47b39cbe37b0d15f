#include "tools/CommandHelp.h"

#include "tools/Commands.h"

#include <algorithm>
#include <iterator>

namespace apteka::tools {

namespace {

// A terminal of 80 columns shows a line this long without wrapping it.
constexpr qsizetype kWidth = 79;
// Where the text of an option line starts.
constexpr qsizetype kOptionColumn = 24;
// Where a command's summary starts in the list of commands.
constexpr qsizetype kSummaryColumn = 12;

const char kStore[] = "STORE";
const char kStoreText[] = "the store room: a table directory, a PostgreSQL URI, or the name of "
                          "an alias (a directory of that name in the current directory comes "
                          "first)";
const char kForce[] = "--force";
const char kWhileOpen[] = "--while-open";
const char kWhileOpenText[] = "with --force, replace them even while a program has them open";
const char kDialect[] = "--dialect rfc4180|ru";

const OptionHelp kInitOptions[] = {
    {"DIR|URI", "the table directory, made with its parents when missing, or the PostgreSQL "
                "URI of an existing database"},
    {"--demo", "a small store room: 30 medicines in 6 categories; beside table files also a "
               "copy of the installed report text Opisanie3.txt"},
    {"--replace-report", "with --demo, put the installed report text in place of one already "
                         "in DIR, which is kept otherwise"},
    {"--generate N", "N made-up medicines with their stock records and 100 categories, the "
                     "same for the same N, for benchmarks; N is at most 32767"},
    {"--stress", "with --generate, N up to 100000000: tables for stress benchmarks only"},
    {kForce, "replace the tables there already"},
    {kWhileOpen, kWhileOpenText},
};

const OptionHelp kImportOptions[] = {
    {"SRC", "the directory of the Paradox files kategorii.db, lek_list.DB and sklad.db, "
            "only read"},
    {"DIR", "the table directory to write, made when missing (or a PostgreSQL URI)"},
    {"--code-page CP", "decode the texts of every table in the code page CP, such as 866 or "
                       "1251, not in the one its header names"},
    {kForce, "replace the tables there already"},
    {kWhileOpen, kWhileOpenText},
};

const OptionHelp kExportOptions[] = {
    {kStore, kStoreText},
    {"--csv FILE", "the CSV file to write: UTF-8 with a byte order mark, CRLF line ends"},
    {kDialect, "rfc4180 (the default): ',' between fields and a decimal point; ru: ';' and a "
               "decimal comma, for a spreadsheet with Russian regional settings"},
};

const OptionHelp kCopyOptions[] = {
    {"FROM", "the store room to read: a table directory or a PostgreSQL URI"},
    {"TO", "where to write: a table directory, made when missing, or a PostgreSQL URI"},
    {kForce, "replace the tables there already"},
    {kWhileOpen, kWhileOpenText},
};

const OptionHelp kPrintOptions[] = {
    {kStore, kStoreText},
    {"--pdf FILE", "the PDF file to write"},
    {"--below PRICE", "only the medicines cheaper than PRICE"},
    {"--order INDEX", "the list in the order of the index INDEX of the medicines table, not "
                      "of its first named one"},
    {"--medicine LEK_ID", "the stock card of the medicine numbered LEK_ID instead of the "
                          "list; not with --below or --order"},
    {"--from DATE", "with --medicine, the card from the day DATE (YYYY-MM-DD) on, that day "
                    "included"},
    {"--to DATE", "with --medicine, the card up to the day DATE (YYYY-MM-DD), that day "
                  "included"},
};

const OptionHelp kBackupOptions[] = {
    {kStore, kStoreText},
    {"FILE", "the backup file to write, or with --verify to check"},
    {kForce, "replace FILE when it is there already, once the new one is whole"},
    {"--verify", "check the checksum and the tables of the backup FILE and print what it "
                 "holds"},
};

const OptionHelp kRestoreOptions[] = {
    {"FILE", "a backup that apteka-admin backup wrote"},
    {"TARGET", "a table directory, made when missing, or a PostgreSQL URI"},
    {kForce, "replace the tables there already, and beside table files the report text"},
    {kWhileOpen, kWhileOpenText},
};

const OptionHelp kAliasOptions[] = {
    {"NAME", "Latin or Cyrillic letters, digits, '_', '-' and '.', not '-' or '.' first; "
             "matched without regard to letter case"},
    {"DIR|URI", "an existing table directory, stored as its absolute path, or a PostgreSQL "
                "URI without a password (libpq finds that in ~/.pgpass)"},
};

const OptionHelp kJournalOptions[] = {
    {kStore, kStoreText},
    {"--medicine LEK_ID", "only the entries of the medicine numbered LEK_ID"},
    {"--from YYYY-MM-DD", "only the entries from that local day on, that day included"},
    {"--to YYYY-MM-DD", "only the entries up to that local day, that day included"},
    {"--csv FILE", "the entries to FILE as CSV, as export writes it, not to the terminal"},
    {kDialect, "with --csv, the CSV dialect, as for export"},
};

const OptionHelp kCheckOptions[] = {
    {kStore, kStoreText},
};

const AdminCommand kCommands[] = {
    {"init", initCommand, kInitUsage, "create a store room's tables: demo, generated or empty",
     "Create the three tables kategorii.db, lek_list.DB and sklad.db of a store room, empty, "
     "with a small demo store room, or with N made-up medicines. Tables there already are "
     "replaced only with --force; the new ones go in all together or not at all.",
     kInitOptions},
    {"import", importCommand, kImportUsage,
     "bring in an old store room's tables kept as Paradox files",
     "Read the three tables of an old store room, kept as Paradox files in SRC, and write "
     "them into DIR. A damaged, encrypted or Paradox 3 table, or DIR being SRC, stops the "
     "import before anything is written.",
     kImportOptions},
    {"export", exportCommand, kExportUsage, "write the medicines list as CSV",
     "Write the medicines list of STORE to FILE as CSV, in the order and with the lookups the "
     "main window shows after Open. FILE is replaced only once the new one is whole.",
     kExportOptions},
    {"copy", copyCommand, kCopyUsage, "copy a store room to another directory or server",
     "Copy the three tables of a store room from FROM to TO, in either direction between "
     "table files and a server: every row in its order, the medicine numbers given before "
     "and the stock journal. The tables go in all together or not at all.",
     kCopyOptions},
    {"print", printCommand, kPrintUsage,
     "write the medicines list, or a medicine's stock card, as a PDF",
     "Write the medicines list of STORE as a PDF on the locale's paper, with the store room, "
     "the date and the page numbers on every page. With --medicine the PDF is that "
     "medicine's stock card: its journal entries over the period, with the balances at its "
     "start and end and what was received and issued in it.",
     kPrintOptions},
    {"backup", backupCommand, kBackupUsage, "write a whole store room to one file, or check one",
     "Write the whole store room STORE to the one file FILE, as it stood at one moment while "
     "the clerks go on booking: the three tables, their recorded numbers, the stock journal "
     "and, from a directory, the report text.",
     kBackupOptions},
    {"restore", restoreCommand, kRestoreUsage, "put a store room back from a backup",
     "Put the store room of the backup FILE in TARGET, all of it or none. A backup whose "
     "checksum fails is refused before anything is written. The report text goes beside "
     "table files.",
     kRestoreOptions},
    {"alias", aliasCommand, kAliasUsage, "define and show the aliases that name store rooms",
     "alias set stores a store room's place under NAME in the alias registry, "
     "$XDG_CONFIG_HOME/apteka/aliases.ini; apteka opens the one named lekbaz. alias show "
     "prints NAME=DIR for the alias NAME, or for every alias.",
     kAliasOptions},
    {"journal", journalCommand, kJournalUsage, "print the stock journal, or write it as CSV",
     "Print the stock journal of STORE, one line per receipt, issue and reversal in the order "
     "they were booked: the entry's number, the local time, the workstation, the user, the "
     "medicine, the operation, the quantity and the balance before and after.",
     kJournalOptions},
    {"check", checkCommand, kCheckUsage, "compare the stock journal with the balances",
     "Compare the stock journal of STORE with its balances, medicine by medicine. When all "
     "agree one line says so (exit status 0); otherwise one line per medicine says what is "
     "wrong (exit status 1).",
     kCheckOptions},
};

// The words of `text` after `lead`, in lines no wider than a terminal, the lines after the
// first indented to `indent`. A lead that leaves no room puts the text under it.
QStringList wrapped(const QString& lead, const QString& text, qsizetype indent) {
    QStringList lines;
    QString line = lead;
    if (!lead.isEmpty() && lead.size() + 2 > indent) {
        lines << lead;
        line.clear();
    }
    line = line.leftJustified(indent);
    bool started = false;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (started && line.size() + 1 + word.size() > kWidth) {
            lines << line;
            line = QString(indent, u' ');
            started = false;
        }
        line += (started ? QStringLiteral(" ") : QString()) + word;
        started = true;
    }
    return lines << line;
}

// A usage of several forms ("alias set ... | alias show ...") one form a line, the later ones
// under the first's program name.
QStringList usageLines(const AdminCommand& command) {
    const QString usage = QLatin1String(command.usage);
    const QString separator = QStringLiteral(" | %1 ").arg(QLatin1String(command.name));
    QStringList lines = usage.split(separator);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        lines[i] =
            QStringLiteral("       apteka-admin %1 %2").arg(QLatin1String(command.name), lines[i]);
    }
    return lines;
}

} // namespace

const char kHelpPointer[] = "'apteka-admin --help' lists the commands";

std::span<const AdminCommand> adminCommands() {
    return kCommands;
}

const AdminCommand* findCommand(const QString& name) {
    const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                    [&](const AdminCommand& c) { return name == c.name; });
    return found == std::end(kCommands) ? nullptr : found;
}

QStringList adminHelp() {
    QStringList lines{
        QStringLiteral("usage: apteka-admin COMMAND [ARGUMENTS]"),
        QStringLiteral("       apteka-admin --help | --version"),
        QString(),
        QStringLiteral("Create, fill, copy and look after the store rooms of apteka."),
        QString(),
        QStringLiteral("Commands:"),
    };
    for (const AdminCommand& command : kCommands) {
        lines << wrapped(QStringLiteral("  ") + QLatin1String(command.name),
                         QLatin1String(command.summary), kSummaryColumn);
    }
    return lines << QString()
                 << QStringLiteral("'apteka-admin COMMAND --help' tells a command's options.");
}

QStringList commandHelp(const AdminCommand& command) {
    QStringList lines = usageLines(command);
    lines << QString() << wrapped(QString(), QLatin1String(command.description), 0) << QString();
    for (const OptionHelp& option : command.options) {
        lines << wrapped(QStringLiteral("  ") + QLatin1String(option.term),
                         QLatin1String(option.text), kOptionColumn);
    }
    return lines;
}

} // namespace apteka::tools
