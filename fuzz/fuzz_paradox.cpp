// Reading a Paradox table that anyone may have written: whatever its bytes, the table opens
// and every field of every record reads, or FileError names the file; nothing else is thrown,
// nothing crashes and nothing runs on for ever (libFuzzer's timeout). The texts also go through
// the code page guess the import makes.
#include "FuzzCheck.h"

#include "data/errors/Errors.h"
#include "tools/CodePage.h"
#include "tools/ParadoxTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <typeinfo>

using namespace apteka;
using apteka::fuzz::require;
using apteka::tools::CodePageGuess;
using apteka::tools::ParadoxTable;

namespace {

const QString& tablePath() {
    static QTemporaryDir directory;
    static const QString path = directory.filePath(QStringLiteral("lek_list.DB"));
    return path;
}

bool isRead(int type) {
    switch (type) {
    case ParadoxTable::Alpha:
    case ParadoxTable::Short:
    case ParadoxTable::Long:
    case ParadoxTable::Money:
    case ParadoxTable::Number:
        return true;
    }
    return false;
}

void readAll(const QString& path) {
    ParadoxTable table(path);
    CodePageGuess guess(table.headerCodePage());
    for (int record = 0; record < table.recordCount(); ++record) {
        table.read(record);
        for (const ParadoxTable::Field& field : table.fields()) {
            if (!isRead(field.type)) {
                continue;
            }
            table.value(field);
            if (field.type == ParadoxTable::Alpha) {
                guess.add(table.text(field));
            }
        }
    }
    if (guess.better()) {
        guess.sampleIn(*guess.better());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString& path = tablePath();
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    file.write(input) == input.size(),
                "the table is written", input);
    }
    try {
        readAll(path);
    } catch (const FileError& error) {
        require(error.message().startsWith(path + QLatin1Char(' ')), "FileError names the file",
                input, error.message());
    } catch (const std::exception& error) {
        require(false, "nothing but FileError is thrown", input,
                QString::fromLatin1(typeid(error).name()) + QLatin1String(": ") +
                    QString::fromUtf8(error.what()));
    }
    return 0;
}
