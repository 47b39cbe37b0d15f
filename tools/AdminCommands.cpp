#include "tools/AdminCommands.h"

#include "data/errors/Errors.h"
#include "tools/CommandLine.h"
#include "tools/Commands.h"
#include "tools/Progress.h"

#include <QByteArray>
#include <cstring>
#include <functional>

namespace apteka::tools {

namespace {

// Every command's usage in one line, as each command gives its own.
const char* usage() {
    static const QByteArray line = [] {
        const char prefix[] = "usage: apteka-admin ";
        QByteArray joined(prefix);
        const char* each[] = {kInitUsage,    kImportUsage, kExportUsage,  kCopyUsage,
                              kPrintUsage,   kBackupUsage, kRestoreUsage, kAliasUsage,
                              kJournalUsage, kCheckUsage};
        for (size_t i = 0; i < std::size(each); ++i) {
            joined += (i > 0 ? " | " : "") + QByteArray(each[i] + std::strlen(prefix));
        }
        return joined;
    }();
    return line.constData();
}

// Runs a command and turns what it raises into its exit code; a report on standard output that
// was lost fails the command as well.
int reported(const std::function<int()>& command) {
    try {
        const int code = command();
        finishOutput();
        return code;
    } catch (const UsageError& error) {
        printError(
            QStringLiteral("apteka-admin: %1; %2").arg(error.problem, QLatin1String(error.usage)));
        return ExitUsage;
    } catch (const Interrupted& error) {
        printError(QStringLiteral("apteka-admin: ") + error.message());
        return ExitInterrupted;
    } catch (const Error& error) {
        printError(QStringLiteral("apteka-admin: ") + error.message());
        return ExitFailed;
    }
}

int runCommand(const QStringList& arguments) {
    const QString command = arguments.value(0);
    const QStringList rest = arguments.mid(1);
    if (arguments.isEmpty()) {
        throw UsageError{QStringLiteral("no command given"), usage()};
    }
    // --version alone the program answers itself, before it comes here.
    const bool help = command == QLatin1String("--help") || command == QLatin1String("-h");
    if ((help || command == QLatin1String("--version")) && !rest.isEmpty()) {
        throw UsageError{QStringLiteral("unexpected '%1'").arg(rest[0]), usage()};
    }
    if (help) {
        printLine(stdout, QLatin1String(usage()));
        return ExitOk;
    }
    if (command == QLatin1String("init")) {
        return initCommand(rest);
    }
    if (command == QLatin1String("import")) {
        return importCommand(rest);
    }
    if (command == QLatin1String("export")) {
        return exportCommand(rest);
    }
    if (command == QLatin1String("copy")) {
        return copyCommand(rest);
    }
    if (command == QLatin1String("backup")) {
        return backupCommand(rest);
    }
    if (command == QLatin1String("restore")) {
        return restoreCommand(rest);
    }
    if (command == QLatin1String("print")) {
        return printCommand(rest);
    }
    if (command == QLatin1String("alias")) {
        return aliasCommand(rest);
    }
    if (command == QLatin1String("journal")) {
        return journalCommand(rest);
    }
    if (command == QLatin1String("check")) {
        return checkCommand(rest);
    }
    throw UsageError{looksLikeOption(command) ? QStringLiteral("unknown option '%1'").arg(command)
                                              : QStringLiteral("unknown command '%1'").arg(command),
                     usage()};
}

} // namespace

int runAdmin(const QStringList& arguments) {
    return reported([&] { return runCommand(arguments); });
}

int showVersion(const char* version) {
    return reported([&]() -> int {
        printLine(stdout, QStringLiteral("apteka-admin %1").arg(QLatin1String(version)));
        return ExitOk;
    });
}

} // namespace apteka::tools
