#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace apteka::engine::pg {

class Session;

// Takes one part's stream, piece by piece as it comes.
using PartSink = std::function<void(const char* data, int length)>;
// Gives the sink of a part, anew each time it is asked (a part read again starts afresh); asked
// on the calling thread only.
using PartSinks = std::function<PartSink(size_t part)>;

// Runs the COPY ... TO STDOUT statements `copies`, each reading one part of a table, at the
// same time: the first on `session`, each other one on a helper connection of its own, so
// that the server makes the parts' rows in processes of their own. Every part sees what the
// session's snapshot transaction (Transaction::Kind::Snapshot), open around the call, sees.
// The sink of the first part is fed on the calling thread, each other one on its helper's. A
// part whose helper cannot be connected, cannot see that snapshot or whose sink raised is read
// again on the session, into a new sink, once the others are done: the rows are the same
// either way. A failure of the session's own is raised.
void copyInParts(Session& session, const std::vector<QString>& copies, const PartSinks& sinks);

} // namespace apteka::engine::pg
