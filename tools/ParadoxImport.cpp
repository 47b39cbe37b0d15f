#include "tools/ParadoxImport.h"

#include "data/engine/Storage.h"
#include "data/errors/Errors.h"
#include "data/schema/StandardTables.h"
#include "tools/CodePage.h"
#include "tools/Progress.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <limits>
#include <optional>

namespace apteka::tools {

namespace {

using engine::FieldDef;
using engine::FieldType;
using engine::TypeGroup;

// Records go to the table file in chunks, each one transaction, to keep memory small.
constexpr int kChunk = 10000;

// An exact name wins even when other spellings lie beside it. Otherwise a single match in any
// letter case is taken, and two or more are refused rather than one being picked by directory
// order.
QString locate(const QDir& source, const QString& name) {
    QString exact = source.filePath(name);
    if (QFileInfo(exact).isFile()) {
        return exact;
    }
    QStringList matches;
    for (const QString& entry : source.entryList(QDir::Files | QDir::Hidden)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) {
            matches << entry;
        }
    }
    if (matches.isEmpty()) {
        throw FileError(QStringLiteral("%1 holds no %2").arg(source.path(), name));
    }
    if (matches.size() > 1) {
        throw FileError(QStringLiteral("%1 holds %2: which one is %3 is unclear")
                            .arg(source.path(), matches.join(QStringLiteral(", ")), name));
    }
    return source.filePath(matches.first());
}

// Types outside the switch, such as a date, give nullopt, which equals no group and so fails the
// comparison in matchField().
std::optional<TypeGroup> groupOf(int paradoxType) {
    switch (paradoxType) {
    case ParadoxTable::Alpha:
        return TypeGroup::Text;
    case ParadoxTable::Short:
    case ParadoxTable::Long:
        return TypeGroup::Integer;
    case ParadoxTable::Money:
    case ParadoxTable::Number:
        return TypeGroup::Float;
    }
    return std::nullopt;
}

// Wording for the error message in matchField(). It mirrors groupOf(), so a type added there
// belongs here too.
QString typesFor(FieldType type) {
    switch (engine::typeGroup(type)) {
    case TypeGroup::Text:
        return QStringLiteral("alpha");
    case TypeGroup::Integer:
        return QStringLiteral("short or long");
    case TypeGroup::Float:
        return QStringLiteral("money or number");
    }
    return QString();
}

// The result refers into the table's own field list and is valid only as long as the table lives.
// The first field with a fitting name decides: if its type is wrong, no later one is tried.
const ParadoxTable::Field& matchField(const ParadoxTable& table, const FieldDef& wanted) {
    for (const ParadoxTable::Field& field : table.fields()) {
        if (field.name.compare(wanted.name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (groupOf(field.type) != engine::typeGroup(wanted.type)) {
            throw Error(QStringLiteral("%1: field '%2' has type %3, where %4 is wanted")
                            .arg(table.path(), field.name, ParadoxTable::typeName(field.type),
                                 typesFor(wanted.type)));
        }
        return field;
    }
    throw Error(QStringLiteral("%1 has no field '%2'").arg(table.path(), wanted.name));
}

// The keys of one unique index seen so far, to name a repeated key before the table file
// refuses it.
class UniqueKeys {
public:
    // Field names are turned into column numbers once, so add() need not look them up for each
    // record.
    UniqueKeys(const engine::TableSchema& schema, const engine::IndexDef& index) : index_(index) {
        for (const QString& name : index.fields) {
            columns_.push_back(schema.fieldIndex(name));
        }
    }

    // The repeated key, described; empty when the row's key is new or has a null part.
    QString add(const std::vector<QVariant>& row) {
        QByteArray key;
        for (int column : columns_) {
            if (row[column].isNull()) {
                return QString();
            }
            key += row[column].toString().toUtf8();
            // The zero byte ends each part, so that "ab" + "c" and "a" + "bc" make different keys.
            key += '\0';
        }
        if (!seen_.contains(key)) {
            seen_.insert(key);
            return QString();
        }
        QStringList parts;
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            parts << index_.fields[i] + QLatin1Char(' ') + row[columns_[i]].toString();
        }
        const QString index = index_.name.isEmpty()
                                  ? QStringLiteral("the index on %1").arg(index_.fields.join(u';'))
                                  : QStringLiteral("index '%1'").arg(index_.name);
        return QStringLiteral("%1 is there before, and %2 takes each key once")
            .arg(parts.join(QStringLiteral(", ")), index);
    }

private:
    // Points into the schema of the source being copied, which must outlive this object.
    const engine::IndexDef& index_;
    std::vector<int> columns_;
    // Holds every distinct key of the table, so unlike the rows it grows with the record count.
    QSet<QByteArray> seen_;
};

// Reads every text the import takes and refuses the table when they look like another code
// page's than the one its header names.
void checkCodePage(ParadoxTable& table, const std::vector<const ParadoxTable::Field*>& fields) {
    CodePageGuess guess(table.headerCodePage());
    for (int record = 0; record < table.recordCount(); ++record) {
        table.read(record);
        for (const ParadoxTable::Field* field : fields) {
            if (field->type == ParadoxTable::Alpha) {
                guess.add(table.text(*field));
            }
        }
    }
    if (const std::optional<int> better = guess.better()) {
        throw Error(QStringLiteral("%1: its header names code page %2, but its text looks like "
                                   "code page %3 (\"%4\" would read \"%5\"); choose one with "
                                   "--code-page %3, or --code-page %2 to keep the header's")
                        .arg(table.path(), QString::number(table.headerCodePage()),
                             QString::number(*better), guess.sample(), guess.sampleIn(*better)));
    }
}

} // namespace

ParadoxImport::ParadoxImport(const QString& source, std::optional<int> codePage) {
    const QDir dir(source);
    if (!QFileInfo(source).isDir()) {
        throw FileError(QStringLiteral("no such directory: %1").arg(source));
    }
    for (const QString& fileName : schema::standardFileNames()) {
        Source table{fileName,
                     *schema::standardSchema(fileName),
                     std::make_unique<ParadoxTable>(locate(dir, fileName), codePage),
                     {}};
        for (const FieldDef& field : table.schema.fields) {
            table.fields.push_back(&matchField(*table.table, field));
        }
        if (!codePage) {
            checkCodePage(*table.table, table.fields);
        }
        sources_.push_back(std::move(table));
    }
}

ParadoxImport::~ParadoxImport() = default;

// writeInto() only advances the progress and never starts it; this count serves as the total to
// start it with.
qint64 ParadoxImport::recordCount() const {
    qint64 count = 0;
    for (const Source& source : sources_) {
        count += source.table->recordCount();
    }
    return count;
}

std::vector<ParadoxImport::Result> ParadoxImport::writeInto(engine::TableReplacement& tables,
                                                            Progress& progress) {
    std::vector<Result> results;
    for (Source& source : sources_) {
        results.push_back(copy(source, tables, progress));
    }
    return results;
}

ParadoxImport::Result ParadoxImport::copy(Source& source, engine::TableReplacement& tables,
                                          Progress& progress) {
    ParadoxTable& table = *source.table;
    const engine::TableSchema& schema = source.schema;
    Result result{table.path(), source.fileName, table.recordCount(), 0};
    std::vector<UniqueKeys> uniqueKeys;
    for (const engine::IndexDef& index : schema.indexes) {
        if (index.unique) {
            uniqueKeys.emplace_back(schema, index);
        }
    }
    engine::StoredTable& target = tables.table(source.fileName);
    const auto refuse = [&](int record, const QString& what) {
        throw Error(
            QStringLiteral("%1, record %2: %3").arg(table.path()).arg(record + 1).arg(what));
    };

    schema::Rows rows;
    for (int record = 0; record < table.recordCount(); ++record) {
        table.read(record);
        std::vector<QVariant> row;
        row.reserve(schema.fields.size());
        for (size_t i = 0; i < schema.fields.size(); ++i) {
            const FieldDef& field = schema.fields[i];
            QVariant value = table.value(*source.fields[i]);
            if (field.type == FieldType::String && field.size > 0 &&
                value.toString().size() > field.size) {
                value = value.toString().left(field.size);
                ++result.cutTexts;
            } else if (field.type == FieldType::SmallInt &&
                       (value.toInt() < std::numeric_limits<qint16>::min() ||
                        value.toInt() > std::numeric_limits<qint16>::max())) {
                refuse(record, QStringLiteral("%1 in field '%2' is out of the range of SmallInt, "
                                              "-32768 to 32767")
                                   .arg(value.toInt())
                                   .arg(source.fields[i]->name));
            }
            row.push_back(std::move(value));
        }
        for (UniqueKeys& keys : uniqueKeys) {
            const QString repeated = keys.add(row);
            if (!repeated.isEmpty()) {
                refuse(record, repeated);
            }
        }
        rows.push_back(std::move(row));
        if (static_cast<int>(rows.size()) == kChunk) {
            target.insertRows(rows);
            progress.advance(static_cast<qint64>(rows.size()));
            rows.clear();
        }
    }
    target.insertRows(rows);
    progress.advance(static_cast<qint64>(rows.size()));
    return result;
}

} // namespace apteka::tools
