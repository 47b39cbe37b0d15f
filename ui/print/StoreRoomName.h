#pragma once

#include <QString>

namespace apteka::print {

// The store room as a printed page names it: its place (a directory, or a server's URI without
// its password, which has no business on paper), after the alias it was opened by when there is
// one ("lekbaz (/srv/apteka)"). An empty alias, or one equal to the place, names the place alone.
QString storeRoomOnPaper(const QString& alias, const QString& place);

} // namespace apteka::print
