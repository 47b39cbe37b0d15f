#pragma once

#include <functional>

namespace apteka::test {

// What became of a child that ran some work and was then killed.
struct KilledChild {
    bool workReturned = false;   // the work ended without an exception
    bool killedBySignal = false; // and SIGKILL, not a failure, ended the child
};

// Runs `work` in a child process, which tells the parent on a pipe once the work has
// returned and then waits to be killed with SIGKILL; the parent runs `whileAlive`
// (when given) before the kill. The parent never waits for a child that failed: only
// the child holds the pipe's write end, so its death ends the parent's read.
KilledChild runThenKill(const std::function<void()>& work,
                        const std::function<void()>& whileAlive = {});

} // namespace apteka::test
