#pragma once

#include "data/errors/Errors.h"

#include <QString>

namespace apteka::test {

// The message of the program's error an action raises; empty when it raises none.
template <class Action> QString errorOf(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.message();
    }
    return {};
}

} // namespace apteka::test
