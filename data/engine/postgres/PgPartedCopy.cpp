#include "data/engine/postgres/PgPartedCopy.h"

#include "data/engine/postgres/PgSession.h"

#include <QByteArray>
#include <future>

namespace apteka::engine::pg {

namespace {

// On the helper's own thread; nothing it meets is the caller's failure: false then.
bool copyOnHelper(std::unique_ptr<Session>& helper, const Session& session,
                  const QByteArray& snapshot, const QString& copy, const PartSink& sink) {
    try {
        if (!helper) {
            helper = session.connectAnother();
        }
        helper->ensureConnected();
        Transaction reading(*helper, Transaction::Kind::Snapshot);
        // The identifier is the server's own answer, not the user's: it is no SQL of theirs.
        helper->exec(
            QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(QString::fromLatin1(snapshot)));
        helper->copyOut(copy, sink);
        reading.commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void copyInParts(Session& session, const std::vector<QString>& copies, const PartSinks& sinks) {
    // Not in a savepoint: the server exports none from there.
    const QByteArray snapshot =
        copies.size() > 1
            ? session.exec(QStringLiteral("SELECT pg_export_snapshot()")).text(0, 0).toLatin1()
            : QByteArray();
    std::vector<std::future<bool>> others;
    if (!snapshot.isEmpty()) {
        std::vector<std::unique_ptr<Session>>& helpers = session.helpers();
        if (helpers.size() < copies.size() - 1) {
            helpers.resize(copies.size() - 1);
        }
        for (size_t part = 1; part < copies.size(); ++part) {
            try {
                others.push_back(std::async(
                    std::launch::async, copyOnHelper, std::ref(helpers[part - 1]),
                    std::cref(session), std::cref(snapshot), std::cref(copies[part]), sinks(part)));
            } catch (const std::system_error&) {
                break; // no thread to be had: the session reads the rest
            }
        }
    }
    // Raised or not, the helpers have ended when this returns (a future of std::async waits
    // for its thread): the snapshot's transaction outlives them.
    session.copyOut(copies[0], sinks(0));
    std::vector<bool> helped;
    helped.reserve(others.size());
    for (std::future<bool>& other : others) {
        helped.push_back(other.get());
    }
    for (size_t part = 1; part < copies.size(); ++part) {
        if (part - 1 >= helped.size() || !helped[part - 1]) {
            session.copyOut(copies[part], sinks(part));
        }
    }
}

} // namespace apteka::engine::pg
