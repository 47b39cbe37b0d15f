#include "tools/GeneratedTables.h"

#include "data/engine/Storage.h"
#include "data/schema/StandardTables.h"
#include "tools/Progress.h"

#include <QDir>

#include <numeric>
#include <random>

namespace apteka::tools {

namespace {

using schema::Rows;

// Rows go to the file in chunks, each chunk one transaction, to keep memory small.
constexpr int kChunk = 50000;
// The standard fixes the output of mt19937 for a given seed, so the rows repeat on every platform;
// another value here gives other tables.
constexpr std::mt19937::result_type kSeed = 20240611;

// Takes the remainder of a raw draw instead of using std::uniform_int_distribution, whose results
// may differ between standard libraries. N is deduced from the array, so a list can grow without
// other edits.
template <size_t N> const char* pick(std::mt19937& rng, const char* const (&items)[N]) {
    return items[rng() % N];
}

class NameMaker {
public:
    explicit NameMaker(std::mt19937& rng) : rng_(rng) {}

    // Joins 2 to 4 syllables and an ending, then raises the first letter: "ка", "ле" and "мин"
    // give "Калемин". Nothing keeps two calls from returning the same word.
    QString word() {
        static const char* const syllables[] = {
            "ба",  "ве", "ги", "до", "ка", "ле",  "ми",  "но", "пра", "ро", "си",  "ту",  "фа",
            "це",  "чи", "ша", "эр", "юн", "зо",  "кса", "ме", "нор", "ли", "тин", "вал", "кор",
            "дол", "ёл", "жи", "щу", "ар", "ост", "ин",  "ем", "ум",  "ей", "ха",  "ёж",  "гре"};
        static const char* const endings[] = {"ин",  "ол",  "ат",  "екс", "идон", "ал", "фен",
                                              "цин", "мин", "зол", "ит",  "ан",   "ум"};
        QString text;
        const int parts = 2 + static_cast<int>(rng_() % 3);
        for (int i = 0; i < parts; ++i) {
            text += QString::fromUtf8(pick(rng_, syllables));
        }
        text += QString::fromUtf8(pick(rng_, endings));
        text[0] = text[0].toUpper();
        return text;
    }

    QString form() {
        static const char* const forms[] = {"таблетки", "капсулы", "капли", "сироп",     "мазь",
                                            "раствор",  "порошок", "драже", "суспензия", "гель"};
        static const int doses[] = {5, 10, 20, 25, 50, 100, 200, 250, 500};
        static const int counts[] = {10, 20, 30, 50, 60};
        // Gives texts such as "капли 25 мг №30"; the three parts are drawn independently.
        return QStringLiteral("%1 %2 мг №%3")
            .arg(QString::fromUtf8(pick(rng_, forms)))
            .arg(doses[rng_() % std::size(doses)])
            .arg(counts[rng_() % std::size(counts)]);
    }

    QString note() {
        static const char* const countries[] = {"Россия", "Индия",   "Германия", "Венгрия",
                                                "Польша", "Франция", "Словения", "Беларусь"};
        static const char* const terms[] = {"без рецепта", "по рецепту"};
        const QString country = QString::fromUtf8(pick(rng_, countries));
        return country + QStringLiteral(", ") + QString::fromUtf8(pick(rng_, terms));
    }

private:
    // Not owned: the generator must outlive this object.
    std::mt19937& rng_;
};

// A step coprime to n visits every number below n once: stock records come in an
// order unrelated to the medicines'.
int coprimeStep(int n) {
    // Starts near five eighths of n and climbs. For n = 1000, 625 and 626 share a factor with it,
    // so the result is 627. The search ends at n - 1 at the latest when n is 2 or more, and for n
    // = 1 it gives 1.
    int step = std::max(1, n * 5 / 8);
    while (std::gcd(step, n) != 1) {
        ++step;
    }
    return step;
}

} // namespace

void fillGeneratedTables(engine::TableReplacement& tables, int medicines, Progress& progress) {
    std::mt19937 rng(kSeed);
    NameMaker names(rng);
    progress.start(kGeneratedCategories + 2 * qint64(medicines));

    Rows categories;
    for (int id = 1; id <= kGeneratedCategories; ++id) {
        categories.push_back({id, names.word()});
    }
    tables.table(schema::categoriesFileName()).insertRows(categories);
    progress.advance(kGeneratedCategories);

    engine::StoredTable& medicinesTable = tables.table(schema::medicinesFileName());
    for (int first = 0; first < medicines; first += kChunk) {
        Rows rows;
        const int last = std::min(medicines, first + kChunk);
        rows.reserve(last - first);
        for (int i = first; i < last; ++i) {
            const double price = static_cast<double>(100 + rng() % 500000) / 100.0;
            const int category = 1 + static_cast<int>(rng() % kGeneratedCategories);
            rows.push_back({names.word(), names.form(), names.note(), price, i + 1, category});
        }
        medicinesTable.insertRows(rows);
        progress.advance(last - first);
    }

    engine::StoredTable& stockTable = tables.table(schema::stockFileName());
    const int step = coprimeStep(std::max(1, medicines));
    static const char* const shelves[] = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З"};
    for (int first = 0; first < medicines; first += kChunk) {
        Rows rows;
        const int last = std::min(medicines, first + kChunk);
        rows.reserve(last - first);
        for (int i = first; i < last; ++i) {
            const int medicine = static_cast<int>(static_cast<qint64>(i) * step % medicines) + 1;
            const QString shelf = QStringLiteral("%1-%2")
                                      .arg(QString::fromUtf8(pick(rng, shelves)))
                                      .arg(1 + rng() % 12);
            rows.push_back({static_cast<int>(rng() % 1001), shelf, medicine});
        }
        stockTable.insertRows(rows);
        progress.advance(last - first);
    }
}

} // namespace apteka::tools
