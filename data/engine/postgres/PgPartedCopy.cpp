#include "data/engine/postgres/PgPartedCopy.h"

#include "data/engine/postgres/PgSession.h"

#include <QByteArray>
#include <future>
#include <optional>

namespace apteka::engine::pg {

namespace {

// One part's whole stream, as it came.
using Buffered = std::optional<QByteArray>;

// On the helper's own thread; nothing it meets is the caller's failure.
Buffered copyOnHelper(std::unique_ptr<Session>& helper, const Session& session,
                      const QByteArray& snapshot, const QString& copy) {
    try {
        if (!helper) {
            helper = session.connectAnother();
        }
        helper->ensureConnected();
        Transaction reading(*helper, Transaction::Kind::Snapshot);
        // The identifier is the server's own answer, not the user's: it is no SQL of theirs.
        helper->exec(
            QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(QString::fromLatin1(snapshot)));
        QByteArray stream;
        helper->copyOut(copy, [&](const char* data, int length) { stream.append(data, length); });
        reading.commit();
        return stream;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

void copyInParts(Session& session, const std::vector<QString>& copies, const PartTake& take) {
    // Not in a savepoint: the server exports none from there.
    const QByteArray snapshot =
        copies.size() > 1
            ? session.exec(QStringLiteral("SELECT pg_export_snapshot()")).text(0, 0).toLatin1()
            : QByteArray();
    std::vector<std::future<Buffered>> others;
    if (!snapshot.isEmpty()) {
        std::vector<std::unique_ptr<Session>>& helpers = session.helpers();
        if (helpers.size() < copies.size() - 1) {
            helpers.resize(copies.size() - 1);
        }
        for (size_t part = 1; part < copies.size(); ++part) {
            try {
                others.push_back(std::async(std::launch::async, copyOnHelper,
                                            std::ref(helpers[part - 1]), std::cref(session),
                                            std::cref(snapshot), std::cref(copies[part])));
            } catch (const std::system_error&) {
                break; // no thread to be had: the session reads the rest
            }
        }
    }
    // Raised or not, the helpers have ended when this returns (a future of std::async waits
    // for its thread): the snapshot's transaction outlives them.
    session.copyOut(copies[0], [&](const char* data, int length) { take(0, data, length); });
    std::vector<Buffered> buffered;
    for (std::future<Buffered>& other : others) {
        buffered.push_back(other.get());
    }
    for (size_t part = 1; part < copies.size(); ++part) {
        const bool helped = part - 1 < buffered.size() && buffered[part - 1];
        if (!helped) {
            session.copyOut(copies[part],
                            [&](const char* data, int length) { take(part, data, length); });
            continue;
        }
        const QByteArray& stream = *buffered[part - 1];
        take(part, stream.constData(), static_cast<int>(stream.size()));
    }
}

} // namespace apteka::engine::pg
