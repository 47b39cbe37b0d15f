/*
 * Forks a child for the work and builds the result from two observations: whether the ready byte
 * arrived, and how waitpid() says the child ended.
 */
#include "tests/support/KilledChild.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace apteka::test {

KilledChild runThenKill(const std::function<void()>& work,
                        const std::function<void()>& whileAlive) {
    int ready[2];
    if (::pipe(ready) != 0)
        return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return {};
    }
    if (child == 0) {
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
    char done = 0;
    const ssize_t got = ::read(ready[0], &done, 1);
    if (got == 1 && whileAlive)
        whileAlive();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    // Work that throws exits with 2 before writing: the read returns 0 and the status holds no
    // signal, giving {false, false}. If pipe() or fork() fails, the defaults give the same.
    return {got == 1, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL};
}

} // namespace apteka::test
