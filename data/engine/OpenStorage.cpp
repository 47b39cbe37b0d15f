#include "data/engine/OpenStorage.h"

#include "data/engine/postgres/PgSession.h"
#include "data/engine/postgres/PostgresStorage.h"

namespace apteka::engine {

bool namesServer(const QString& aliasTarget) {
    return pg::isServerUri(aliasTarget);
}

std::unique_ptr<Storage> openStorage(const QString& aliasTarget) {
    if (namesServer(aliasTarget)) {
        return std::make_unique<PostgresStorage>(aliasTarget);
    }
    return tableDirectory(aliasTarget);
}

} // namespace apteka::engine
