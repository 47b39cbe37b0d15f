#pragma once

#include <functional>
#include <sys/types.h>

namespace apteka::test {

// A child process that runs some work and then keeps what the work took (record locks,
// connections) until it is killed with SIGKILL: by kill(), at the latest when the object goes.
// The parent never waits for a child that failed.
class HeldChild {
public:
    explicit HeldChild(const std::function<void()>& work);
    ~HeldChild();
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    // The work ended without an exception, and the child waits now.
    bool holding() const { return holding_; }
    // True when SIGKILL ended the child, false when it had failed before (or never ran).
    bool kill();

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

} // namespace apteka::test
