#pragma once

#include "tests/support/TableFixture.h"

namespace apteka::test {

// A store room whose medicines list is read as the window shows it: rows stored in no index's
// order; the second stock record of Lek_id 1 is never shown, Lek_id 5 has no stock and its
// category 9 does not exist.
inline void fillListedStoreRoom(TableFixture& fixture) {
    fixture.addCategory({1, "Анальгетики"});
    fixture.addCategory({2, "Витамины"});
    fixture.addMedicine({"Цитрамон", "таблетки", "Фармстандарт", 25.0, 3, 1});
    fixture.addMedicine({"аскорбиновая кислота", "драже", "", 100.0, 1, 2});
    fixture.addMedicine({"Парацетамол", "таблетки", "", 30.5, 5, 9});
    fixture.addMedicine({"Ношпа", "таблетки", "Венгрия", 150.0, 2, 1});
    fixture.addMedicine({"Валидол", "таблетки", "", 12.5, 4, 1});
    fixture.addStock({10, "А-1", 3});
    fixture.addStock({20, "Б-2", 1});
    fixture.addStock({7, "Б-3", 1});
    fixture.addStock({0, "В-3", 2});
    fixture.addStock({500, "Г-4", 4});
}

} // namespace apteka::test
