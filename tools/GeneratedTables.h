#pragma once

namespace apteka::engine {
class TableReplacement;
}

namespace apteka::tools {

class Progress;

// Fills the new, empty standard tables with `medicines` medicines whose
// names are pseudo-random Cyrillic words in no particular row order, one stock record
// each (in another order) and 100 categories. The same count always gives the same rows.
// Medicine numbers run from 1 to `medicines`, past the 16-bit range for stress tables.
// The progress is started with the rows of all three tables.
void fillGeneratedTables(engine::TableReplacement& tables, int medicines, Progress& progress);

// How many categories fillGeneratedTables writes.
constexpr int kGeneratedCategories = 100;

} // namespace apteka::tools
