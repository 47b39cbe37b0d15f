#include "tools/PrintList.h"

#include "data/engine/OpenStorage.h"

#include <QLocale>

namespace apteka::tools {

PrintList::PrintList(const QString& place) : list_(*engine::openStorage(place)) {}

std::vector<print::StockListEntry> PrintList::entries(const QString& order,
                                                      std::optional<double> below) const {
    const QLocale locale;
    std::vector<print::StockListEntry> list;
    for (const schema::ListedMedicine& medicine : list_.entries(order, below))
        list.push_back({medicine.name1, medicine.name2, medicine.name3, medicine.category,
                        medicine.price ? locale.toCurrencyString(*medicine.price) : QString(),
                        medicine.balance, medicine.shelf});
    return list;
}

} // namespace apteka::tools
