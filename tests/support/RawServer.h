#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace apteka::engine::pg {
class Session;
}

namespace apteka::test {

// A connection of "another program" to a PostgreSQL server, for changes behind the engine's
// back and for looking at what it stored, as RawConnection is for table files.
class RawServer {
public:
    explicit RawServer(const QString& uri);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // Runs the statements; raises Error with the server's reason.
    void exec(const QString& sql);
    // The first column of every row a query returns, as text.
    QStringList column(const QString& sql);

    // An SQL identifier in double quotes.
    static QString quoted(const QString& name);

private:
    std::unique_ptr<engine::pg::Session> session_;
};

} // namespace apteka::test
