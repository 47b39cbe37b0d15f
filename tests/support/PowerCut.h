#pragma once

#include <functional>
#include <vector>

namespace apteka::test {

// What became of a child process whose power was cut.
struct PowerCut {
    bool cut = false; // it ended with the power, not on its own
    int returned = 0; // the steps that had returned before
};

// Runs `setUp` and then `steps` one after another in a child process under a FaultyVfs. The
// power goes at the nth sync after `setUp`, or after the last step when there are fewer; the
// files are then as the loss leaves them, keeping `keptChanges` of each file's unsynced
// changes. The parent waits for the child and finds out how many steps returned.
PowerCut runUntilPowerCut(int nthSync, int keptChanges, const std::function<void()>& setUp,
                          const std::vector<std::function<void()>>& steps);

} // namespace apteka::test
