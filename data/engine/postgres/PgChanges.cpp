#include "data/engine/postgres/PgChanges.h"

#include "data/engine/postgres/PgSession.h"

namespace apteka::engine::pg {

namespace {

// A row trigger deferred to the commit: the counter's row is locked only while the commit
// lasts. The first row of a transaction counts it; a setting of the transaction's own tells
// the other rows so. It runs as its maker, so that any writer of the table can count, and
// finds the counters only in its maker's schema.
const char* const kCountFunction = R"(
SELECT format($make$
CREATE FUNCTION %1$I.apteka_count_change() RETURNS trigger LANGUAGE plpgsql
SECURITY DEFINER SET search_path = %1$I, pg_temp AS $body$
DECLARE
    counted text := 'apteka.counted_' || TG_RELID::text;
BEGIN
    IF current_setting(counted, true) IS DISTINCT FROM txid_current()::text THEN
        UPDATE apteka_changes SET version = version + 1,
            mark = md5(random()::text || clock_timestamp()::text)
            WHERE table_name = TG_TABLE_NAME;
        PERFORM set_config(counted, txid_current()::text, true);
    END IF;
    RETURN NULL;
END
$body$$make$, current_schema()))";

// The stamp's statement; %1 is where the counter is read from.
const char* const kStamp = R"(
SELECT concat_ws('/', c.oid::text, c.xmin::text,
    (SELECT string_agg(a.attnum::text || ':' || a.xmin::text, ',' ORDER BY a.attnum)
     FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND a.attnum > 0),
    (SELECT string_agg(t.oid::text || ':' || t.xmin::text || t.tgenabled::text, ',' ORDER BY t.oid)
     FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid)),
    v.version IS NOT NULL AND
    (SELECT count(*) FROM pg_catalog.pg_trigger t WHERE t.tgrelid = c.oid AND
     t.tgname IN ('apteka_changed', 'apteka_truncated') AND t.tgenabled = 'A') = 2,
    coalesce(v.version, 0), coalesce(v.mark, ''), c.reltuples::int8
FROM pg_catalog.pg_class c LEFT JOIN %1 v ON v.table_name = $1
WHERE c.oid = to_regclass(quote_ident($1)))";

const char* const kNewMark = "md5(random()::text || clock_timestamp()::text)";

} // namespace

void ChangeCounter::create(Session& session) {
    if (!kept(session)) {
        // Two programs making it at once would collide in the catalogue.
        session.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('apteka_changes'))"));
        session.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS apteka_changes (table_name text "
                                    "PRIMARY KEY, version bigint NOT NULL, mark text NOT NULL)"));
    }
    if (session.exec(QStringLiteral("SELECT to_regprocedure('apteka_count_change()')"))
            .isNull(0, 0)) {
        const Result made = session.exec(QString::fromLatin1(kCountFunction));
        session.exec(made.text(0, 0));
    }
}

void ChangeCounter::install(Session& session, const QString& table) {
    create(session);
    const QString name = quoted(table);
    session.exec(QStringLiteral("CREATE CONSTRAINT TRIGGER apteka_changed AFTER INSERT OR UPDATE "
                                "OR DELETE ON %1 DEFERRABLE INITIALLY DEFERRED FOR EACH ROW "
                                "EXECUTE PROCEDURE apteka_count_change()")
                     .arg(name));
    session.exec(QStringLiteral("CREATE TRIGGER apteka_truncated AFTER TRUNCATE ON %1 FOR EACH "
                                "STATEMENT EXECUTE PROCEDURE apteka_count_change()")
                     .arg(name));
    // Also for writers that replay changes (session_replication_role = replica).
    session.exec(QStringLiteral("ALTER TABLE %1 ENABLE ALWAYS TRIGGER apteka_changed, ENABLE "
                                "ALWAYS TRIGGER apteka_truncated")
                     .arg(name));
    session.exec(QStringLiteral("INSERT INTO apteka_changes VALUES ($1, 0, %1) ON CONFLICT "
                                "(table_name) DO UPDATE SET version = apteka_changes.version + 1, "
                                "mark = excluded.mark")
                     .arg(QString::fromLatin1(kNewMark)),
                 Params().add(table));
}

bool ChangeCounter::kept(Session& session) {
    return !session.exec(QStringLiteral("SELECT to_regclass('apteka_changes')")).isNull(0, 0);
}

TableStamp ChangeCounter::stamp(Session& session, const QString& table, bool kept) {
    const QString counters =
        kept ? QStringLiteral("apteka_changes")
             : QStringLiteral("(SELECT NULL::text AS table_name, NULL::int8 AS version, "
                              "NULL::text AS mark)");
    const Result read =
        session.exec(QString::fromLatin1(kStamp).arg(counters), Params().add(table));
    TableStamp stamp;
    if (read.rows() == 0) {
        return stamp;
    }
    stamp.shape = read.text(0, 0);
    stamp.counted = read.flag(0, 1);
    stamp.version = read.number(0, 2);
    stamp.mark = read.text(0, 3);
    stamp.estimatedRows = read.number(0, 4);
    return stamp;
}

std::optional<TableStamp> ChangeCounter::afterOwnWrite(Session& session, const QString& table,
                                                       const TableStamp& before) {
    if (!before.counted) {
        return std::nullopt;
    }
    // The deferred count is taken now, and the counter's row stays locked until the commit.
    session.exec(QStringLiteral("SET CONSTRAINTS ALL IMMEDIATE"));
    const Result counter = session.exec(
        QStringLiteral("SELECT version, mark FROM apteka_changes WHERE table_name = $1 AND "
                       "current_setting('apteka.counted_' || to_regclass(quote_ident($1))::oid, "
                       "true) = txid_current()::text"),
        Params().add(table));
    if (counter.rows() == 0 || counter.number(0, 0) != before.version + 1) {
        return std::nullopt;
    }
    TableStamp after = before;
    after.version = counter.number(0, 0);
    after.mark = counter.text(0, 1);
    return after;
}

} // namespace apteka::engine::pg
