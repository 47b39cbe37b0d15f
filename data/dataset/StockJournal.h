#pragma once

#include "data/engine/Journal.h"
#include "data/engine/Storage.h"

namespace apteka::dataset {

// The stock journal kept beside a table's rows, as the engine keeps it.
using JournalEntry = engine::JournalEntry;
using JournalQuery = engine::JournalQuery;
using Journal = engine::Journal;
// A journaled write whose outcome could not be learnt.
using OutcomeUnknown = engine::OutcomeUnknown;

} // namespace apteka::dataset
