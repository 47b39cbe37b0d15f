#include "data/Unit2.h"

#include "data/schema/MedicinesList.h"
#include "data/schema/StandardTables.h"

#include <algorithm>

using apteka::dataset::Field;
using apteka::engine::FieldType;

TDataModule2* DataModule2 = nullptr;

namespace {
constexpr auto kData = Field::Kind::Data;
constexpr auto kLookup = Field::Kind::Lookup;
} // namespace

TDataModule2::TDataModule2() {
    const QString alias = QStringLiteral("lekbaz");
    Database1.AliasName = alias;

    tabKategor.DatabaseComponent = &Database1;
    tabKategor.TableName = QStringLiteral("kategorii.db");
    tabKategor.SetIndexFieldNames(QStringLiteral("Id_kategor"));
    tabKategor.SetMasterSource(&dsLekar, QStringLiteral("Id_kategor"));
    tabKategor.SetDefinitions(apteka::schema::categoriesSchema());

    tabLekar.DatabaseComponent = &Database1;
    tabLekar.TableName = QStringLiteral("lek_list.DB");
    tabLekar.SetIndexFieldNames(QStringLiteral("Nazvan1;Nazvan2;Nazvan3"));
    tabLekar.SetFilterField(QStringLiteral("Cena"));

    tabLekarNazvan1 = tabLekar.AddField("tabLekarNazvan1", "Nazvan1", kData, FieldType::String, 30);
    tabLekarNazvan1->DisplayLabel = QStringLiteral("Название");
    tabLekarNazvan2 = tabLekar.AddField("tabLekarNazvan2", "Nazvan2", kData, FieldType::String, 30);
    tabLekarNazvan2->DisplayLabel = QStringLiteral("Название-2");
    tabLekarNazvan3 = tabLekar.AddField("tabLekarNazvan3", "Nazvan3", kData, FieldType::String, 40);
    tabLekarNazvan3->DisplayLabel = QStringLiteral("Название-3");

    tabLekarKategor2 =
        tabLekar.AddField("tabLekarKategor2", "Kategor2", kLookup, FieldType::String, 30);
    tabLekarKategor2->DisplayLabel = QStringLiteral("Категория");
    tabLekarKategor2->ReadOnly = true;
    tabLekarKategor2->Required = true;
    tabLekarKategor2->KeyFields = QStringLiteral("Id_kategor");
    tabLekarKategor2->LookupDataSet = &tabKategor;
    tabLekarKategor2->LookupKeyFields = QStringLiteral("Id_kategor");
    tabLekarKategor2->LookupResultField = QStringLiteral("Kategor");

    tabLekarCena = tabLekar.AddField("tabLekarCena", "Cena", kData, FieldType::Currency);
    tabLekarCena->DisplayLabel = QStringLiteral("Цена");
    tabLekarCena->Required = true;

    tabLekarLek_id = tabLekar.AddField("tabLekarLek_id", "Lek_id", kData, FieldType::SmallInt);
    tabLekarLek_id->Visible = false;
    tabLekarLek_id->Required = true;

    tabLekarId_kategor =
        tabLekar.AddField("tabLekarId_kategor", "Id_kategor", kData, FieldType::SmallInt);
    tabLekarId_kategor->Visible = false;
    tabLekarId_kategor->Required = true;

    tabLekarOstat = tabLekar.AddField("tabLekarOstat", "Ostat", kLookup, FieldType::Integer);
    tabLekarOstat->KeyFields = QStringLiteral("Lek_id");
    tabLekarOstat->LookupDataSet = &tabSklad;
    tabLekarOstat->LookupKeyFields = QStringLiteral("Lek_id");
    tabLekarOstat->LookupResultField = QStringLiteral("Ostatok");

    // A new medicine starts in the category of the medicine it was started beside;
    // its number is given only once it is posted, so nothing can be booked to a
    // number that is then dropped with it.
    tabLekar.OnNewRecord = [this](const std::vector<QVariant>& previous) {
        if (!previous.empty() && previous[tabLekarId_kategor->column()].isValid())
            tabLekarId_kategor->SetAsInteger(previous[tabLekarId_kategor->column()].toLongLong());
    };
    tabLekar.SetNumbering(tabLekarLek_id, [this] { return newMedicineNumber(); });

    tabSklad.DatabaseComponent = &Database1;
    tabSklad.TableName = QStringLiteral("sklad.db");
    tabSklad.SetIndexFieldNames(QStringLiteral("Lek_id"));
    tabSklad.SetMasterSource(&dsLekar, QStringLiteral("Lek_id"));

    tabSkladOstatok = tabSklad.AddField("tabSkladOstatok", "Ostatok", kData, FieldType::SmallInt);
    tabSkladOstatok->Required = true;
    tabSkladOstatok->MinValue = 0;
    tabSkladOstatok->MaxValue = 1000;
    tabSkladStellaj = tabSklad.AddField("tabSkladStellaj", "Stellaj", kData, FieldType::String, 20);
    tabSkladLek_id = tabSklad.AddField("tabSkladLek_id", "Lek_id", kData, FieldType::SmallInt);
    tabSkladLek_id->Required = true;

    Database1.Open();
}

// A number is never given twice, and never one that stock records still name: they
// would pass to the new medicine. Once the numbers run out at the top, the smallest
// that no medicine and no stock record uses is taken.
qint64 TDataModule2::newMedicineNumber() {
    const qint64 floor = tabSklad.StoredLargest(tabSkladLek_id).value_or(0);
    if (const std::optional<qint64> next = tabLekar.TakeNextNumber(tabLekarLek_id, floor))
        return *next;
    const std::vector<qint64> stocked = tabSklad.StoredIntegers(tabSkladLek_id);
    std::vector<qint64> used = tabLekar.StoredIntegers(tabLekarLek_id);
    used.insert(used.end(), stocked.begin(), stocked.end());
    std::sort(used.begin(), used.end());
    qint64 candidate = 1;
    for (const qint64 number : used) {
        if (number > candidate)
            break;
        if (number == candidate)
            ++candidate;
    }
    const qint64 largest = tabLekarLek_id->IntegerBounds().second;
    if (candidate > largest)
        throw apteka::DatabaseError::forComponent(
            tabLekar.name(), QStringLiteral("No number is left for a new medicine: every "
                                            "'Lek_id' from 1 to %1 is in use")
                                 .arg(largest));
    return candidate;
}

TDataModule2::ShownList TDataModule2::ListAsShown() {
    // As leaving the row: the details settle with it.
    tabLekar.CheckBrowseMode();
    const apteka::engine::Storage& storage = Database1.storage();
    const apteka::schema::MedicineStock stock(storage);
    ShownList shown{Database1.AliasName, storage.location(), {}};
    const int records = tabLekar.RecordCount();
    shown.medicines.reserve(static_cast<size_t>(records));
    for (int record = 0; record < records; ++record) {
        ListedMedicine& medicine = shown.medicines.emplace_back();
        medicine.name1 = tabLekarNazvan1->RecordValue(record).toString();
        medicine.name2 = tabLekarNazvan2->RecordValue(record).toString();
        medicine.name3 = tabLekarNazvan3->RecordValue(record).toString();
        medicine.category = tabLekarKategor2->RecordValue(record).toString();
        if (const QVariant price = tabLekarCena->RecordValue(record); price.isValid())
            medicine.price = price.toDouble();
        const QVariant key = tabLekarLek_id->RecordValue(record);
        stock.fill(medicine,
                   key.isValid() ? std::optional<qint64>(key.toLongLong()) : std::nullopt);
    }
    return shown;
}

TDataModule2::~TDataModule2() {
    // Nobody is left to report to: a detail's pending edit that cannot be posted goes.
    for (apteka::dataset::Table* table : {&tabLekar, &tabSklad, &tabKategor}) {
        try {
            table->Close();
        } catch (const apteka::Error&) {
        }
    }
}
