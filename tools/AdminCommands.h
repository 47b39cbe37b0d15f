#pragma once

#include <QStringList>

namespace apteka::tools {

// Exit codes of apteka-admin.
// Ctrl+C gives what a shell shows for a program ended by SIGINT.
enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2, ExitInterrupted = 130 };

// Runs one apteka-admin command line (without the program name); reports on stdout and
// stderr and returns the exit code. A bad command line writes nothing and prints one line,
// what is wrong and the command's usage (without a command, where the help is), on stderr;
// --help or -h among a command's words prints its help and does nothing else.
int runAdmin(const QStringList& arguments);
// Prints "apteka-admin VERSION" and returns the exit code, as runAdmin does for a command.
int showVersion(const char* version);

} // namespace apteka::tools
