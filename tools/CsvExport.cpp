#include "tools/CsvExport.h"

#include "data/engine/OpenStorage.h"
#include "data/errors/Errors.h"
#include "tools/Progress.h"

#include <QDir>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace apteka::tools {

namespace {

// Lines go to the file in chunks between two looks at the progress line.
constexpr int kChunk = 10000;

} // namespace

QStringList CsvExport::titles() {
    // The order must be that of the fields in line(), since nothing else ties a title to its
    // column.
    return {QStringLiteral("Название"),  QStringLiteral("Название-2"), QStringLiteral("Название-3"),
            QStringLiteral("Категория"), QStringLiteral("Цена"),       QStringLiteral("Остаток"),
            QStringLiteral("Стеллаж")};
}

CsvExport::CsvExport(const QString& place) {
    const schema::MedicinesList list(*engine::openStorage(place));
    // Open puts the list in the order of the first named index.
    medicines_ = list.entries(list.indexNames().value(0), std::nullopt);
}

std::optional<CsvDialect> CsvDialect::named(const QString& name) {
    if (name == QLatin1String("rfc4180")) {
        return CsvDialect{};
    }
    if (name == QLatin1String("ru")) {
        return CsvDialect{';', ','};
    }
    return std::nullopt;
}

void writeCsvFile(const QString& path, const QStringList& titles, size_t count,
                  const std::function<QByteArray(size_t)>& line, const CsvDialect& dialect,
                  Progress& progress) {
    // Unless committed, the scratch file goes and the old file stays.
    QSaveFile file(path);
    // Qt's text for a failed write is often "Unknown error"; the system's says what happened.
    const auto failed = [&] {
        const int error = errno;
        return FileError(QStringLiteral("cannot write %1: %2")
                             .arg(path, error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                                   : file.errorString()));
    };
    const auto put = [&](const QByteArray& bytes) {
        errno = 0;
        if (file.write(bytes) != bytes.size()) {
            throw failed();
        }
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        throw failed();
    }
    QByteArray chunk = "\xEF\xBB\xBF";
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (i > 0) {
            chunk += dialect.separator;
        }
        chunk += CsvExport::csvField(titles[i], dialect);
    }
    chunk += "\r\n";
    progress.start(static_cast<qint64>(count));
    for (size_t i = 0; i < count; ++i) {
        chunk += line(i);
        if ((i + 1) % kChunk == 0 || i + 1 == count) {
            put(chunk);
            chunk.clear();
            progress.advance(static_cast<qint64>((i % kChunk) + 1));
        }
    }
    put(chunk);
    errno = 0;
    // What the device still buffers fails here, not unseen inside the commit.
    if (!file.flush() || !file.commit()) {
        throw failed();
    }
}

void CsvExport::write(const QString& path, const CsvDialect& dialect, Progress& progress) const {
    writeCsvFile(
        path, titles(), medicines_.size(), [&](size_t i) { return line(medicines_[i], dialect); },
        dialect, progress);
}

QByteArray CsvExport::line(const schema::ListedMedicine& medicine, const CsvDialect& dialect) {
    const char separator = dialect.separator;
    QByteArray out;
    out += csvField(medicine.name1, dialect) + separator;
    out += csvField(medicine.name2, dialect) + separator;
    out += csvField(medicine.name3, dialect) + separator;
    out += csvField(medicine.category, dialect) + separator;
    if (medicine.price) {
        out += decimal(*medicine.price, dialect).toLatin1();
    }
    out += separator;
    if (medicine.balance) {
        out += QByteArray::number(*medicine.balance);
    }
    out += separator;
    out += csvField(medicine.shelf, dialect);
    out += "\r\n";
    return out;
}

QByteArray CsvExport::csvField(const QString& text, const CsvDialect& dialect) {
    QString value = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!value.isEmpty() && formulaStarts.contains(value.front())) {
        value.prepend(QLatin1Char('\''));
    }
    QByteArray bytes = value.toUtf8();
    if (bytes.contains(dialect.separator) || bytes.contains('"') || bytes.contains('\n') ||
        bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes.prepend('"');
        bytes.append('"');
    }
    return bytes;
}

QString CsvExport::decimal(double value, const CsvDialect& dialect) {
    // Currency keeps four places; the file shows two unless more are in use.
    QString number = QString::number(value, 'f', 4);
    while (number.endsWith(QLatin1Char('0')) &&
           number.size() - number.indexOf(QLatin1Char('.')) > 3) {
        number.chop(1);
    }
    number.replace(QLatin1Char('.'), QLatin1Char(dialect.decimalPoint));
    return number;
}

} // namespace apteka::tools
