#pragma once

#include <QString>

namespace apteka::test {

// A database of its own in the test cluster, for one test case: made at construction,
// dropped (whoever is still connected) at destruction.
class TestDatabase {
public:
    // The cluster's maintenance database, from APTEKA_TEST_PG; raises Error when unset.
    static QString clusterUri();

    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const QString& name() const { return name_; }
    // The URI of this database: the cluster's with the database name replaced.
    const QString& uri() const { return uri_; }

    // A URI naming another database of the same server.
    static QString withDatabase(const QString& uri, const QString& database);

private:
    QString name_;
    QString uri_;
};

} // namespace apteka::test
