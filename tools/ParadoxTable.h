#pragma once

#include "tools/CodePage.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

namespace apteka::tools {

// One table file in the Paradox format, read through pxlib. Everything that goes wrong
// raises FileError naming the file; pxlib itself never prints nor stops the program. The file
// is only ever opened for reading.
class ParadoxTable {
public:
    // The field types a table may have, as the file numbers them.
    enum Type { Alpha = 0x01, Short = 0x03, Long = 0x04, Money = 0x05, Number = 0x06 };

    struct Field {
        QString name;
        int type;   // one of Type, or another of the format's types
        int length; // bytes in the record
        int offset; // of its bytes in the record
    };

    // Opens the table and checks its header and its chain of blocks (see ParadoxLayout.h).
    // Its text is read in `codePage`, or else in the one its header names.
    explicit ParadoxTable(const QString& path, std::optional<int> codePage = std::nullopt);
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable&) = delete;
    ParadoxTable& operator=(const ParadoxTable&) = delete;

    const QString& path() const { return path_; }
    const std::vector<Field>& fields() const { return fields_; }
    int recordCount() const;
    // The code page the header names for the text of the table, 0 when none.
    int headerCodePage() const { return headerCodePage_; }

    // Makes record `number` (from 0) the one value() reads; ascending order is the fast one.
    void read(int number);
    // A field of that record: null, QString, int (for Short and Long) or double.
    QVariant value(const Field& field) const;
    // The bytes of an Alpha field of that record as the file holds them; empty for a null.
    QByteArray text(const Field& field) const;

    // The type's name as the format calls it ("alpha", "short", "date", ...).
    static QString typeName(int type);

private:
    struct Document;
    [[noreturn]] void fail(const QString& what) const;

    QString path_;
    std::unique_ptr<Document> doc_;
    std::vector<Field> fields_;
    int headerCodePage_ = 0;
    std::unique_ptr<CodePageDecoder> decoder_;
    std::vector<char> record_;
};

} // namespace apteka::tools
