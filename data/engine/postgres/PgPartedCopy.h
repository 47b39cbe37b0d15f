#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace apteka::engine::pg {

class Session;

// Runs the COPY ... TO STDOUT statements `copies`, each reading one part of a table, at the
// same time: the first on `session`, each other one on a helper connection of its own, so
// that the server makes the parts' rows in processes of their own. Every part sees what the
// session's snapshot transaction (Transaction::Kind::Snapshot), open around the call, sees.
// `take(part, data, length)` gets each part's stream in the order of `copies`, the first as it
// comes, the others once the first is taken. A part whose helper cannot be connected or cannot
// see that snapshot is read on the session afterwards: the rows are the same either way. A
// failure of the session's own is raised.
using PartTake = std::function<void(size_t part, const char* data, int length)>;
void copyInParts(Session& session, const std::vector<QString>& copies, const PartTake& take);

} // namespace apteka::engine::pg
