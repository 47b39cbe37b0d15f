#include "app/Startup.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char kUsage[] = "usage: apteka [--version | --help]\n"
                      "Opens the tables of the alias lekbaz; the report text is read from\n"
                      "Opisanie3.txt in the current directory.\n";

// The program takes no arguments; --version and --help are answered before any window
// system is needed. Gives the exit code when the command line ends the program.
std::optional<int> answerCommandLine(int argc, char** argv) {
    if (argc == 1)
        return std::nullopt;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("apteka %s\n", APTEKA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = answerCommandLine(argc, argv))
        return *exitCode;
    return apteka::app::runProgram(argc, argv);
}
