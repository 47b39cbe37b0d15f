#include "tools/DemoTables.h"

#include "data/engine/sqlite/TableFile.h"

#include <QDir>

namespace apteka::tools {

namespace {

using engine::TableFile;

// The initializers below are positional, so the member order is also the column order of
// kMedicines; change both together.
struct Medicine {
    const char* name;
    const char* form;
    const char* note; // nullptr: no note
    double price;
    int id;
    // Position in kCategories counted from 1: 1 is "Анальгетики", 6 is "Антигистаминные".
    int category;
};

struct Stock {
    int balance;
    const char* shelf;
    // A Medicine::id, not a position in kMedicines: 17 means "Аспирин", although that is the first
    // entry there.
    int medicine;
};

// Entered category by category, so neither the names nor the numbers are in row order.
constexpr Medicine kMedicines[] = {
    {"Аспирин", "таблетки 500 мг №10", "Германия, без рецепта", 245.50, 17, 1},
    {"Парацетамол", "таблетки 500 мг №20", "Россия, без рецепта", 38.90, 3, 1},
    {"Парацетамол", "суппозитории 250 мг №10", "Россия, детский", 64.00, 24, 1},
    {"Ибупрофен", "таблетки 200 мг №50", "Россия, без рецепта", 89.00, 8, 1},
    {"Анальгин", "таблетки 500 мг №10", "Россия, без рецепта", 54.20, 29, 1},
    {"Кеторол", "таблетки 10 мг №20", "Индия, по рецепту", 100.00, 12, 1},
    {"Цитрамон П", "таблетки №10", "Россия, без рецепта", 27.40, 1, 1},
    {"Амоксициллин", "капсулы 500 мг №16", "Россия, по рецепту", 112.30, 21, 2},
    {"Азитромицин", "капсулы 250 мг №6", "Россия, по рецепту", 143.00, 6, 2},
    {"Флемоксин Солютаб", "таблетки 500 мг №20", "Нидерланды, по рецепту", 456.80, 14, 2},
    {"Ципрофлоксацин", "таблетки 500 мг №10", "Россия, по рецепту", 64.50, 27, 2},
    {"Доксициклин", "капсулы 100 мг №10", "Россия, по рецепту", 41.10, 10, 2},
    {"Аскорбиновая кислота", "драже 50 мг №200", "Россия", 49.90, 5, 3},
    {"Компливит", "таблетки №60", "Россия", 198.00, 19, 3},
    {"Аевит", "капсулы №20", nullptr, 76.30, 30, 3},
    {"Аквадетрим", "капли 15000 МЕ/мл 10 мл", "Польша", 215.00, 2, 3},
    {"Йодомарин 100", "таблетки №100", "Германия", 167.00, 23, 3},
    {"Валидол", "таблетки 60 мг №10", "Россия, без рецепта", 58.00, 9, 4},
    {"Корвалол", "капли 25 мл", "Россия, без рецепта", 45.60, 16, 4},
    {"Эналаприл", "таблетки 10 мг №20", "Россия, по рецепту", 32.70, 26, 4},
    {"Нитроглицерин", "таблетки 0,5 мг №40", "Россия, по рецепту", 61.00, 4, 4},
    {"Бисопролол", "таблетки 5 мг №30", "Россия, по рецепту", 128.40, 13, 4},
    {"Активированный уголь", "таблетки 250 мг №10", "Россия", 12.50, 20, 5},
    {"Смекта", "порошок 3 г №10", "Франция", 187.00, 7, 5},
    {"Омепразол", "капсулы 20 мг №30", "Россия, без рецепта", 95.80, 28, 5},
    {"Мезим форте", "таблетки №20", "Германия", 89.90, 11, 5},
    {"Но-шпа", "таблетки 40 мг №24", "Венгрия", 139.00, 25, 5},
    {"Супрастин", "таблетки 25 мг №20", "Венгрия", 152.00, 15, 6},
    {"Лоратадин", "таблетки 10 мг №10", "Россия", 42.30, 22, 6},
    {"Зиртек", "капли 10 мг/мл 20 мл", "Бельгия", 389.00, 18, 6},
};

// By medicine number; number 11 has no stock record, number 14 is sold out.
constexpr Stock kStock[] = {
    {640, "А-1", 1},  {35, "В-2", 2},   {820, "А-1", 3},  {90, "Г-1", 4},    {300, "В-1", 5},
    {48, "Б-2", 6},   {120, "Д-1", 7},  {410, "А-2", 8},  {260, "Г-1", 9},   {75, "Б-3", 10},
    {150, "А-3", 12}, {64, "Г-2", 13},  {0, "Б-1", 14},   {180, "Е-1", 15},  {95, "Г-2", 16},
    {530, "А-2", 17}, {22, "Е-1", 18},  {140, "В-1", 19}, {1000, "Д-2", 20}, {210, "Б-1", 21},
    {340, "Е-2", 22}, {57, "В-3", 23},  {88, "А-3", 24},  {470, "Д-1", 25},  {230, "Г-3", 26},
    {112, "Б-2", 27}, {390, "Д-2", 28}, {705, "А-1", 29}, {160, "В-2", 30},
};

// The position gives the category its number, so a new name belongs at the end. One put in the
// middle would shift the later numbers and move medicines to other categories.
constexpr const char* kCategories[] = {
    "Анальгетики",         "Антибиотики",        "Витамины",
    "Сердечно-сосудистые", "Желудочно-кишечные", "Антигистаминные",
};

} // namespace

DemoData demoData() {
    DemoData data;
    for (size_t i = 0; i < std::size(kCategories); ++i) {
        // Array index 0 becomes category 1, matching the numbers written in kMedicines.
        data.categories.push_back(
            {QVariant(static_cast<int>(i) + 1), QVariant(QString::fromUtf8(kCategories[i]))});
    }
    for (const Medicine& m : kMedicines) {
        // Values go by position, with the number fifth and not first. A missing note becomes a
        // null QVariant rather than an empty string.
        data.medicines.push_back({
            QString::fromUtf8(m.name),
            QString::fromUtf8(m.form),
            m.note ? QVariant(QString::fromUtf8(m.note)) : QVariant(),
            m.price,
            m.id,
            m.category,
        });
    }
    for (const Stock& s : kStock) {
        data.stock.push_back({s.balance, QString::fromUtf8(s.shelf), s.medicine});
    }
    return data;
}

// The tables are filled one after another with no common transaction here: if a later one raises,
// the rows already added to an earlier one are not taken back.
void fillDemoTables(const QString& directory) {
    const DemoData data = demoData();
    const QDir dir(directory);
    // The opened table is held only by a temporary, so this function keeps no handle to it after
    // the statement.
    TableFile::open(dir.filePath(schema::categoriesFileName()))->insertRows(data.categories);
    TableFile::open(dir.filePath(schema::medicinesFileName()))->insertRows(data.medicines);
    TableFile::open(dir.filePath(schema::stockFileName()))->insertRows(data.stock);
}

} // namespace apteka::tools
