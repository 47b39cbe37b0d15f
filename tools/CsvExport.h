#pragma once

#include "data/schema/MedicinesList.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace apteka::tools {

class Progress;

// How a line's fields are parted and how a decimal is written. The default is RFC 4180's comma
// with a decimal point; a spreadsheet set to Russian regional settings splits lines at ';' and
// reads "245,50" as a number, and nothing else.
struct CsvDialect {
    char separator = ',';
    char decimalPoint = '.';

    // "rfc4180" or "ru"; nullopt for any other name.
    static std::optional<CsvDialect> named(const QString& name);
};

// Writes a CSV file as the export does: a byte order mark, the titles, then `count` lines that
// `line(i)` gives (each with its CRLF); the file is replaced only when it is whole. Any write
// that fails (a full disk) raises FileError and leaves the file as it was.
void writeCsvFile(const QString& path, const QStringList& titles, size_t count,
                  const std::function<QByteArray(size_t)>& line, const CsvDialect& dialect,
                  Progress& progress);

// The medicines list as the main window shows it after Open, for a spreadsheet: name, name-2,
// name-3, category, price, balance and shelf, in the order of the medicines table's first
// named index (by name, sorted as a Russian reader expects). Category, balance and shelf are
// looked up as the program does it: the first category, and the first stock record in
// Lek_id order, with the medicine's key; empty when there is none.
//
// The file is CSV as RFC 4180 has it (CRLF line ends; a field with the separator, a quote or a
// line break in quotes, quotes doubled) in UTF-8 with a byte order mark, which spreadsheets
// take as the sign of UTF-8. Prices are plain decimals with at least two places.
// A text that a spreadsheet would run as a formula (starting with = + - @, a tab or CR) is
// written with a ' in front.
class CsvExport {
public:
    // The header line's titles: the grid's, and the detail panel's for balance and shelf.
    static QStringList titles();

    // Reads the three tables of a place (a table directory or a server's URI); raises Error
    // when one cannot be read or lacks a field.
    explicit CsvExport(const QString& place);

    qint64 rowCount() const { return static_cast<qint64>(medicines_.size()); }

    // Writes the list to `path`, which is replaced only when the whole file is written.
    void write(const QString& path, const CsvDialect& dialect, Progress& progress) const;

    // One field as it stands in a line of the file.
    static QByteArray csvField(const QString& text, const CsvDialect& dialect = {});
    // A price as the file gives it: "245.50", or "245,50" with a decimal comma.
    static QString decimal(double value, const CsvDialect& dialect = {});

private:
    static QByteArray line(const schema::ListedMedicine& medicine, const CsvDialect& dialect);

    std::vector<schema::ListedMedicine> medicines_; // in list order
};

} // namespace apteka::tools
