#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace apteka::test {

// A network that fails at the worst moment, in front of a PostgreSQL server's Unix socket: a
// TCP port on 127.0.0.1 that passes every connection through, except that the first client
// message holding "COMMIT" reaches the server, the server's whole reply (up to its
// ReadyForQuery) is read, and then that connection is closed on both sides instead of
// passing the reply on. The server has committed; the client never hears it. Connections
// before and after are passed through untouched.
//
// It serves on a thread of its own until it goes, or until nothing has moved through it for
// half a minute: then it closes every connection, so that a client waiting on it fails
// instead of hanging.
class CommitCutProxy {
public:
    // Raises Error when the port cannot be opened.
    explicit CommitCutProxy(const QString& serverSocket);
    ~CommitCutProxy();
    CommitCutProxy(const CommitCutProxy&) = delete;
    CommitCutProxy& operator=(const CommitCutProxy&) = delete;

    // A libpq URI of that database through the proxy, as the machine's own user.
    QString uri(const QString& database) const;
    // Whether a commit's reply was kept from its client.
    bool hasCut() const { return cut_; }

private:
    void serve();

    QByteArray serverSocket_;
    int listener_ = -1;
    int port_ = 0;
    // Written to when the proxy goes, to end the thread's wait.
    int stop_[2] = {-1, -1};
    std::atomic<bool> cut_ = false;
    std::thread thread_;
};

} // namespace apteka::test
