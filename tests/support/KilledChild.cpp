#include "tests/support/KilledChild.h"

#include "tests/support/HeldChild.h"

namespace apteka::test {

KilledChild runThenKill(const std::function<void()>& work,
                        const std::function<void()>& whileAlive) {
    HeldChild child(work);
    const bool workReturned = child.holding();
    if (workReturned && whileAlive)
        whileAlive();
    return {workReturned, child.kill()};
}

} // namespace apteka::test
