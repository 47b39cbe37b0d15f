#include "tests/support/CommitCutProxy.h"

#include "data/errors/Errors.h"

#include <QFile>
#include <QUrl>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace apteka::test {

namespace {

constexpr int kIdleMilliseconds = 30000;
// A send that the other side does not take in this time ends the connection.
constexpr int kSendSeconds = 5;
constexpr char kCommit[] = "COMMIT";
constexpr qsizetype kCommitLength = sizeof(kCommit) - 1;

// One client's connection and the proxy's own to the server for it.
struct Link {
    int client = -1;
    int server = -1;
    // The client's last bytes, so that a word split between two reads is still found.
    QByteArray tail;
    // The commit went on; the server's reply is gathered here instead of passed on.
    bool cutting = false;
    QByteArray reply;
};

void limitSends(int socket) {
    const timeval limit{kSendSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int connectToServer(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof address.sun_path)) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server >= 0 &&
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        return -1;
    }
    return server;
}

bool sendAll(int socket, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Whether the server's messages gathered so far reach its ReadyForQuery, the end of a reply.
bool replyEnded(const QByteArray& reply) {
    qsizetype at = 0;
    while (reply.size() - at >= 5) {
        const auto length = qFromBigEndian<quint32>(reply.constData() + at + 1);
        if (reply.size() - at - 1 < qsizetype(length)) {
            return false;
        }
        if (reply.at(at) == 'Z') {
            return true;
        }
        at += 1 + qsizetype(length);
    }
    return false;
}

// False when the link is to be closed.
bool passFromClient(Link& link, bool& commitSeen) {
    char buffer[65536];
    const ssize_t got = ::recv(link.client, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return got < 0 && errno == EINTR;
    }
    if (!commitSeen) {
        const QByteArray seen = link.tail + QByteArray(buffer, got);
        if (seen.contains(kCommit)) {
            commitSeen = true;
            link.cutting = true;
        }
        link.tail = seen.right(kCommitLength - 1);
    }
    return sendAll(link.server, buffer, static_cast<size_t>(got));
}

// False when the link is to be closed; `cut` is set when that is because the reply is in.
bool passFromServer(Link& link, std::atomic<bool>& cut) {
    char buffer[65536];
    const ssize_t got = ::recv(link.server, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return got < 0 && errno == EINTR;
    }
    if (!link.cutting) {
        return sendAll(link.client, buffer, static_cast<size_t>(got));
    }
    link.reply.append(buffer, got);
    if (replyEnded(link.reply)) {
        cut = true;
        return false;
    }
    return true;
}

void closeLink(const Link& link) {
    ::close(link.client);
    ::close(link.server);
}

} // namespace

CommitCutProxy::CommitCutProxy(const QString& serverSocket)
    : serverSocket_(QFile::encodeName(serverSocket)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (listener_ >= 0) {
            ::close(listener_);
        }
        throw Error(QStringLiteral("Cannot open a proxy port on 127.0.0.1: %1").arg(reason));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

CommitCutProxy::~CommitCutProxy() {
    const char stop = 1;
    while (::write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
}

QString CommitCutProxy::uri(const QString& database) const {
    return QStringLiteral("postgresql://127.0.0.1:%1/%2?sslmode=disable&gssencmode=disable")
        .arg(port_)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(database)));
}

void CommitCutProxy::serve() {
    std::vector<Link> links;
    bool commitSeen = false;
    for (;;) {
        std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Link& link : links) {
            watched.push_back({link.client, POLLIN, 0});
            watched.push_back({link.server, POLLIN, 0});
        }
        const int ready = ::poll(watched.data(), watched.size(), kIdleMilliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || watched[0].revents != 0) {
            break;
        }
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            bool open = true;
            if (watched[2 + 2 * i].revents != 0) {
                open = passFromClient(link, commitSeen);
            }
            if (open && watched[3 + 2 * i].revents != 0) {
                open = passFromServer(link, cut_);
            }
            if (!open) {
                closeLink(link);
                link.client = -1;
            }
        }
        std::erase_if(links, [](const Link& link) { return link.client < 0; });
        if (watched[1].revents != 0) {
            Link link;
            link.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (link.client < 0) {
                continue;
            }
            link.server = connectToServer(serverSocket_);
            if (link.server < 0) {
                ::close(link.client);
                continue;
            }
            limitSends(link.client);
            limitSends(link.server);
            links.push_back(link);
        }
    }
    for (const Link& link : links) {
        closeLink(link);
    }
    // Refused from now on, rather than left waiting in the backlog.
    ::close(listener_);
}

} // namespace apteka::test
