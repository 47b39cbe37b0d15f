#include "ui/print/StoreRoomName.h"

#include <QUrl>
#include <QUrlQuery>

namespace apteka::print {

namespace {

QString placeWithoutPassword(const QString& place) {
    QUrl url(place);
    if (url.scheme().isEmpty() || !url.isValid())
        return place;
    url.setPassword(QString());
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("password"));
    url.setQuery(query);
    return url.toString();
}

} // namespace

QString storeRoomOnPaper(const QString& alias, const QString& place) {
    QString shown = placeWithoutPassword(place);
    if (alias.isEmpty() || alias == place)
        return shown;
    return QStringLiteral("%1 (%2)").arg(alias, shown);
}

} // namespace apteka::print
