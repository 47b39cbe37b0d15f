#include "tools/AdminCommands.h"

#include "data/errors/Errors.h"
#include "tools/CommandHelp.h"
#include "tools/CommandLine.h"
#include "tools/Progress.h"

#include <algorithm>
#include <functional>

namespace apteka::tools {

namespace {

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

bool asksForHelp(const QString& word) {
    return word == QLatin1String("--help") || word == QLatin1String("-h");
}

int runCommand(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        throw UsageError{QStringLiteral("no command given"), kHelpPointer};
    }
    const QString& name = arguments[0];
    const QStringList rest = arguments.mid(1);
    // --version alone the program answers itself, before it comes here.
    if ((asksForHelp(name) || name == QLatin1String("--version")) && !rest.isEmpty()) {
        throw UsageError{QStringLiteral("unexpected '%1'").arg(rest[0]), kHelpPointer};
    }
    if (asksForHelp(name)) {
        printLines(adminHelp());
        return ExitOk;
    }
    const AdminCommand* command = findCommand(name);
    if (!command) {
        throw UsageError{looksLikeOption(name) ? QStringLiteral("unknown option '%1'").arg(name)
                                               : QStringLiteral("unknown command '%1'").arg(name),
                         kHelpPointer};
    }
    // As GNU tools do: asked for anywhere among the command's words, the help is all it does.
    if (std::any_of(rest.cbegin(), rest.cend(), asksForHelp)) {
        printLines(commandHelp(*command));
        return ExitOk;
    }
    return command->run(rest);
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
