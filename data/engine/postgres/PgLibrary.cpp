// libpq is loaded when the server engine first calls it, not with the program: it brings some
// twenty libraries (TLS, Kerberos, LDAP) that a store room of table files never needs, and
// loading them took a fifth of the program's start. The functions the engine calls are defined
// here and hand on to the library's own, found by the library's soname as the loader finds it.
#include "data/errors/Errors.h"

#include <dlfcn.h>
#include <libpq-fe.h>

namespace {

constexpr char kLibrary[] = "libpq.so.5";

void* library() {
    static void* const handle = [] {
        void* opened = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!opened)
            throw apteka::DatabaseError(
                QStringLiteral("Cannot load %1: %2")
                    .arg(QLatin1String(kLibrary), QString::fromLocal8Bit(dlerror())));
        return opened;
    }();
    return handle;
}

// The library's function of that name, with the type this build declares for it.
template <typename Function> Function* resolved(const char* name) {
    void* symbol = dlsym(library(), name);
    if (!symbol)
        throw apteka::DatabaseError(QStringLiteral("%1 has no function %2")
                                        .arg(QLatin1String(kLibrary), QLatin1String(name)));
    return reinterpret_cast<Function*>(symbol);
}

} // namespace

extern "C" {

PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values,
                          int expandDbname) {
    static auto* const real = resolved<decltype(PQconnectdbParams)>("PQconnectdbParams");
    return real(keywords, values, expandDbname);
}

void PQfinish(PGconn* conn) {
    static auto* const real = resolved<decltype(PQfinish)>("PQfinish");
    real(conn);
}

ConnStatusType PQstatus(const PGconn* conn) {
    static auto* const real = resolved<decltype(PQstatus)>("PQstatus");
    return real(conn);
}

char* PQerrorMessage(const PGconn* conn) {
    static auto* const real = resolved<decltype(PQerrorMessage)>("PQerrorMessage");
    return real(conn);
}

int PQsocket(const PGconn* conn) {
    static auto* const real = resolved<decltype(PQsocket)>("PQsocket");
    return real(conn);
}

PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) {
    static auto* const real = resolved<decltype(PQsetNoticeProcessor)>("PQsetNoticeProcessor");
    return real(conn, proc, arg);
}

PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
    static auto* const real = resolved<decltype(PQconninfoParse)>("PQconninfoParse");
    return real(conninfo, errmsg);
}

void PQconninfoFree(PQconninfoOption* connOptions) {
    static auto* const real = resolved<decltype(PQconninfoFree)>("PQconninfoFree");
    real(connOptions);
}

void PQfreemem(void* ptr) {
    static auto* const real = resolved<decltype(PQfreemem)>("PQfreemem");
    real(ptr);
}

PGresult* PQexec(PGconn* conn, const char* query) {
    static auto* const real = resolved<decltype(PQexec)>("PQexec");
    return real(conn, query);
}

PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
    static auto* const real = resolved<decltype(PQexecParams)>("PQexecParams");
    return real(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
                resultFormat);
}

PGresult* PQgetResult(PGconn* conn) {
    static auto* const real = resolved<decltype(PQgetResult)>("PQgetResult");
    return real(conn);
}

int PQconsumeInput(PGconn* conn) {
    static auto* const real = resolved<decltype(PQconsumeInput)>("PQconsumeInput");
    return real(conn);
}

int PQisBusy(PGconn* conn) {
    static auto* const real = resolved<decltype(PQisBusy)>("PQisBusy");
    return real(conn);
}

int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
    static auto* const real = resolved<decltype(PQputCopyData)>("PQputCopyData");
    return real(conn, buffer, nbytes);
}

int PQputCopyEnd(PGconn* conn, const char* errormsg) {
    static auto* const real = resolved<decltype(PQputCopyEnd)>("PQputCopyEnd");
    return real(conn, errormsg);
}

int PQgetCopyData(PGconn* conn, char** buffer, int async) {
    static auto* const real = resolved<decltype(PQgetCopyData)>("PQgetCopyData");
    return real(conn, buffer, async);
}

ExecStatusType PQresultStatus(const PGresult* res) {
    static auto* const real = resolved<decltype(PQresultStatus)>("PQresultStatus");
    return real(res);
}

char* PQresultErrorField(const PGresult* res, int fieldcode) {
    static auto* const real = resolved<decltype(PQresultErrorField)>("PQresultErrorField");
    return real(res, fieldcode);
}

int PQntuples(const PGresult* res) {
    static auto* const real = resolved<decltype(PQntuples)>("PQntuples");
    return real(res);
}

char* PQgetvalue(const PGresult* res, int tupNum, int fieldNum) {
    static auto* const real = resolved<decltype(PQgetvalue)>("PQgetvalue");
    return real(res, tupNum, fieldNum);
}

int PQgetlength(const PGresult* res, int tupNum, int fieldNum) {
    static auto* const real = resolved<decltype(PQgetlength)>("PQgetlength");
    return real(res, tupNum, fieldNum);
}

int PQgetisnull(const PGresult* res, int tupNum, int fieldNum) {
    static auto* const real = resolved<decltype(PQgetisnull)>("PQgetisnull");
    return real(res, tupNum, fieldNum);
}

void PQclear(PGresult* res) {
    static auto* const real = resolved<decltype(PQclear)>("PQclear");
    real(res);
}

} // extern "C"
