#include "tests/support/HeldChild.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace apteka::test {

HeldChild::HeldChild(const std::function<void()>& work) {
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    if (pid_ == 0) {
        ::close(ready[0]);
        try {
            work();
        } catch (...) {
            ::_exit(2);
        }
        const char done = 'x';
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(3);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // Only the child holds the write end: its death ends the read.
    char done = 0;
    holding_ = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
}

HeldChild::~HeldChild() {
    kill();
}

bool HeldChild::kill() {
    if (pid_ <= 0)
        return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    holding_ = false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace apteka::test
