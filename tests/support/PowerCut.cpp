/*
 * Forks a child that arms the power cut after the set-up, runs the steps and writes one byte per
 * finished step. The parent counts those bytes up to the end of the pipe, then reads the exit
 * code.
 */
#include "tests/support/PowerCut.h"

#include "tests/support/FaultyVfs.h"

#include <sys/wait.h>
#include <unistd.h>

namespace apteka::test {

PowerCut runUntilPowerCut(int nthSync, int keptChanges, const std::function<void()>& setUp,
                          const std::vector<std::function<void()>>& steps) {
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return {};
    }
    if (child == 0) {
        ::close(report[0]);
        try {
            FaultyVfs vfs;
            setUp();
            vfs.cutPowerAtSync(nthSync, keptChanges);
            for (const std::function<void()>& step : steps) {
                step();
                const char done = 'x';
                if (::write(report[1], &done, 1) != 1)
                    ::_exit(3);
            }
            // Reached when the steps made fewer than nthSync syncs. It does not return, so the
            // child cannot run on into the parent's code below.
            vfs.cutPower(keptChanges);
        } catch (...) {
            ::_exit(2);
        }
    }
    // Only the child holds the write end: its end ends the reading.
    ::close(report[1]);
    PowerCut result;
    char done = 0;
    // A cut inside the third step leaves 2 here.
    while (::read(report[0], &done, 1) == 1)
        ++result.returned;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.cut = WIFEXITED(status) && WEXITSTATUS(status) == FaultyVfs::kPowerCutExit;
    return result;
}

} // namespace apteka::test
