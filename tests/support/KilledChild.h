#pragma once

#include <functional>

namespace apteka::test {

// What became of a child that ran some work and was then killed.
struct KilledChild {
    bool workReturned = false;   // the work ended without an exception
    bool killedBySignal = false; // and SIGKILL, not a failure, ended the child
};

// Runs `work` in a HeldChild, then `whileAlive` (when given, and the work returned) in the
// parent while the child holds what the work took, then kills the child.
KilledChild runThenKill(const std::function<void()>& work,
                        const std::function<void()>& whileAlive = {});

} // namespace apteka::test
