#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

namespace apteka::test {

// A connection of "another program", for changes behind the engine's back.
class RawConnection {
public:
    explicit RawConnection(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~RawConnection() { sqlite3_close_v2(db_); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // SQLite's result code.
    int exec(const QString& sql) {
        return sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }

    // The first column of the first row a query returns, as text; empty for none.
    QString text(const QString& sql) {
        QString result;
        sqlite3_exec(
            db_, sql.toUtf8().constData(),
            [](void* out, int columns, char** values, char**) {
                if (columns > 0 && values[0])
                    *static_cast<QString*>(out) = QString::fromUtf8(values[0]);
                return 1;
            },
            &result, nullptr);
        return result;
    }

private:
    sqlite3* db_ = nullptr;
};

} // namespace apteka::test
