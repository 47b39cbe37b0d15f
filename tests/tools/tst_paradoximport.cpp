#include "data/engine/OpenStorage.h"
#include "data/schema/StandardTables.h"
#include "tests/support/AdminRun.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <sys/inotify.h>
#include <unistd.h>
extern "C" {
#include <paradox.h>
}

using namespace apteka;
using namespace apteka::engine;
using namespace apteka::schema;

namespace {

// type is one of pxlib's pxf codes, and length is the size of the field in the record, in bytes.
// For pxfAlpha in the single-byte code pages used here, that is also the number of characters.
struct PxField {
    QByteArray name;
    int type;
    int length;
};
// Values: an invalid QVariant for null, QString, int or double.
using PxRow = std::vector<QVariant>;

// Every row needs one value for each field, in the order of the fields: writeParadox() indexes
// rows by field number without a check.
struct PxTable {
    std::vector<PxField> fields;
    std::vector<PxRow> rows;
};

// pxlib's error handler. The last argument is the pointer given to PX_new3, here the list of
// messages in writeParadox(), which must outlive the document.
void collect(pxdoc_t*, int, const char* message, void* messages) {
    static_cast<QStringList*>(messages)->append(QString::fromLocal8Bit(message));
}

// Writes a Paradox table with pxlib, its header naming the code page and its text in
// `textCodePage` (the same unless given); returns pxlib's complaints.
QStringList writeParadox(const QString& path, const PxTable& table, int codePage,
                         int textCodePage = 0) {
    QStringList messages;
    pxdoc_t* doc = PX_new3(collect, nullptr, nullptr, nullptr, &messages);
    // pxlib takes the field list over and frees it with the document.
    auto* fields = static_cast<pxfield_t*>(
        doc->malloc(doc, sizeof(pxfield_t) * table.fields.size(), "test fields"));
    for (size_t i = 0; i < table.fields.size(); ++i) {
        fields[i].px_fname = PX_strdup(doc, table.fields[i].name.constData());
        fields[i].px_ftype = static_cast<char>(table.fields[i].type);
        fields[i].px_flen = table.fields[i].length;
        fields[i].px_fdc = 0;
    }
    if (PX_create_file(doc, fields, static_cast<int>(table.fields.size()),
                       QFile::encodeName(path).constData(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(doc);
        return messages << QStringLiteral("cannot create ") + path;
    }
    PX_set_value(doc, "codepage", static_cast<float>(codePage));
    QStringEncoder encoder(
        QByteArray("CP" + QByteArray::number(textCodePage ? textCodePage : codePage)).constData());
    std::vector<char> record(static_cast<size_t>(PX_get_recordsize(doc)));
    for (const PxRow& row : table.rows) {
        std::fill(record.begin(), record.end(), 0);
        char* at = record.data();
        for (size_t i = 0; i < table.fields.size(); ++i) {
            const PxField& field = table.fields[i];
            const QVariant& value = row[i];
            if (value.isValid()) {
                switch (field.type) {
                case pxfAlpha: {
                    QByteArray text = encoder(value.toString());
                    PX_put_data_alpha(doc, at, field.length, text.data());
                    break;
                }
                case pxfShort:
                    PX_put_data_short(doc, at, field.length, static_cast<short>(value.toInt()));
                    break;
                case pxfLong:
                    PX_put_data_long(doc, at, field.length, value.toInt());
                    break;
                default:
                    PX_put_data_double(doc, at, field.length, value.toDouble());
                }
            }
            at += field.length;
        }
        if (PX_put_record(doc, record.data()) < 0) {
            messages << QStringLiteral("cannot add a record to ") + path;
        }
    }
    PX_close(doc);
    PX_delete(doc);
    return messages;
}

QVariant null() {
    return QVariant();
}

// The three tables of a small store room as an old program kept them: names in other letter
// case, fields in another order, extra fields of types the import does not read.
std::map<QString, PxTable> storeRoom() {
    std::map<QString, PxTable> tables;
    // 32767 is the largest value of a short field. The third category has it as its key, and the
    // second medicine refers to it.
    tables["kategorii.db"] = {
        {{"ID_KATEGOR", pxfShort, 2}, {"Kategor", pxfAlpha, 30}, {"Created", pxfDate, 4}},
        {
            {1, QString("Анальгетики"), null()},
            {2, null(), null()},
            {32767, QString("Ёмкости, \"ёлки\" и №5"), null()},
        }};
    // refusesWhatDoesNotFit_data() picks fields of these tables by position: Cena is 4 and Lek_ID
    // is 5 here, and Lek_id is 2 in sklad.db. Adding or moving a field means changing those
    // numbers too.
    tables["lek_list.DB"] = {
        {{"Nomer", pxfLong, 4},
         {"nazvan1", pxfAlpha, 30},
         {"NAZVAN2", pxfAlpha, 30},
         {"Nazvan3", pxfAlpha, 40},
         {"Cena", pxfCurrency, 8},
         {"Lek_ID", pxfShort, 2},
         {"Id_kategor", pxfShort, 2},
         {"Ves", pxfNumber, 8}},
        {
            {1, QString("Аспирин"), QString("таблетки 500 мг №10"),
             QString("Германия, без рецепта"), 245.5, 17, 1, 1.5},
            {2, QString("йод"), null(), null(), 0.01, 32767, 32767, null()},
            {3, null(), QString("Ёж"), QString("x"), 1234.5678, -32767, 2, null()},
            {4, QString("Без цены"), null(), null(), null(), 5, 1, null()},
        }};
    // Lek_id 17 stands in two records, which the stock table must accept, although the medicines
    // table takes each key once. The rows also hold both a null and a 0 in Ostatok, which must
    // stay different.
    tables["sklad.db"] = {
        {{"Ostatok", pxfShort, 2}, {"Stellaj", pxfAlpha, 20}, {"Lek_id", pxfShort, 2}},
        {
            {640, QString("А-1"), 17},
            {null(), null(), 32767},
            {0, QString("Щ-12"), 17},
        }};
    return tables;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` over the file's at `offset`, little-endian numbers as the format keeps them.
void patch(const QString& path, qint64 offset, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(offset));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray word(quint16 value) {
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

// What opening and closing the files of a directory were, by inotify: names of the files
// opened, and of those closed after being open for writing.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const QString& directory) : fd_(inotify_init1(IN_NONBLOCK)) {
        inotify_add_watch(fd_, QFile::encodeName(directory).constData(), IN_OPEN | IN_CLOSE_WRITE);
    }
    ~DirectoryWatch() { close(fd_); }
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool isValid() const { return fd_ >= 0; }
    void collect() {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (!(event->mask & IN_ISDIR)) {
                    (event->mask & IN_OPEN ? opened : written) << name;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    QStringList opened;
    QStringList written;

private:
    int fd_;
};

QString describe(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("null");
    }
    // The type name is part of the text, so a value that comes back as "double 17" does not match
    // an expected "int 17".
    return QStringLiteral("%1 %2").arg(value.typeName(), value.toString());
}

// The rows as text: the expected ones are the Paradox rows without the extra fields.
QStringList describe(const std::vector<PxRow>& rows) {
    QStringList lines;
    for (const PxRow& row : rows) {
        QStringList values;
        for (const QVariant& value : row) {
            values << describe(value);
        }
        lines << values.join(QStringLiteral(" | "));
    }
    return lines;
}

} // namespace

// Lets a PxTable be a column of the test data, which travels in a QVariant. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(PxTable)

class tst_ParadoxImport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void importsTheThreeTables_data();
    void importsTheThreeTables();
    void findsFileNamesInAnyCase();
    void cutsTextsLongerThanTheField();
    void refusesWhatDoesNotFit_data();
    void refusesWhatDoesNotFit();
    void replacesTablesOnlyWithForce();
    void damagedFilesEndWithAMessage_data();
    void damagedFilesEndWithAMessage();
    void keepsNullsOfLongFields();
    void opensSourcesForReadingOnly();
    void refusesTextOfAnotherCodePage_data();
    void refusesTextOfAnotherCodePage();
    void refusesTheSourceAsTarget_data();
    void refusesTheSourceAsTarget();

private:
    QString source() const { return temp_->filePath("old"); }
    QString target() const { return temp_->filePath("new"); }
    void writeStoreRoom(const std::map<QString, PxTable>& tables, int codePage = 1251);
    test::ProgramResult run(const QStringList& arguments) const {
        return test::runAdmin(arguments, temp_->filePath("config"));
    }
    std::vector<PxRow> imported(const QString& fileName) const {
        const RowStore store = openStorage(target())->openTable(fileName)->readAll();
        std::vector<PxRow> rows;
        rows.reserve(store.slotCount());
        for (int slot = 0; slot < store.slotCount(); ++slot) {
            rows.push_back(store.row(slot));
        }
        return rows;
    }

    std::unique_ptr<QTemporaryDir> temp_;
};

void tst_ParadoxImport::init() {
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(source()));
}

void tst_ParadoxImport::cleanup() {
    temp_.reset();
}

void tst_ParadoxImport::writeStoreRoom(const std::map<QString, PxTable>& tables, int codePage) {
    for (const auto& [name, table] : tables) {
        const QStringList complaints = writeParadox(QDir(source()).filePath(name), table, codePage);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
    }
}

void tst_ParadoxImport::importsTheThreeTables_data() {
    QTest::addColumn<int>("codePage");
    QTest::newRow("Windows Cyrillic") << 1251;
    QTest::newRow("DOS Cyrillic") << 866;
}

void tst_ParadoxImport::importsTheThreeTables() {
    QFETCH(int, codePage);
    writeStoreRoom(storeRoom(), codePage);
    QVERIFY(!QFileInfo::exists(target()));

    const test::ProgramResult result = run({"import", source(), target()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(result.err, QString());
    const QDir to(target());
    const QDir from(source());
    QCOMPARE(result.out, QString("%1 -> %2: 3 rows\n%3 -> %4: 4 rows\n%5 -> %6: 3 rows\n")
                             .arg(from.filePath("kategorii.db"), to.filePath("kategorii.db"),
                                  from.filePath("lek_list.DB"), to.filePath("lek_list.DB"),
                                  from.filePath("sklad.db"), to.filePath("sklad.db")));
    QCOMPARE(to.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"kategorii.db", "lek_list.DB", "sklad.db"}));

    for (const QString& name : standardFileNames()) {
        const TableSchema schema = openStorage(target())->openTable(name)->schema();
        const TableSchema standard = *standardSchema(name);
        QCOMPARE(schema.fields.size(), standard.fields.size());
        for (size_t i = 0; i < schema.fields.size(); ++i) {
            QCOMPARE(schema.fields[i].name, standard.fields[i].name);
            QCOMPARE(schema.fields[i].type, standard.fields[i].type);
        }
        QCOMPARE(schema.indexes.size(), standard.indexes.size());
    }
    QCOMPARE(describe(imported(categoriesFileName())),
             describe({{1, QString("Анальгетики")},
                       {2, null()},
                       {32767, QString("Ёмкости, \"ёлки\" и №5")}}));
    QCOMPARE(describe(imported(medicinesFileName())),
             describe({{QString("Аспирин"), QString("таблетки 500 мг №10"),
                        QString("Германия, без рецепта"), 245.5, 17, 1},
                       {QString("йод"), null(), null(), 0.01, 32767, 32767},
                       {null(), QString("Ёж"), QString("x"), 1234.5678, -32767, 2},
                       {QString("Без цены"), null(), null(), null(), 5, 1}}));
    QCOMPARE(
        describe(imported(stockFileName())),
        describe({{640, QString("А-1"), 17}, {null(), null(), 32767}, {0, QString("Щ-12"), 17}}));
}

void tst_ParadoxImport::findsFileNamesInAnyCase() {
    std::map<QString, PxTable> tables = storeRoom();
    std::map<QString, PxTable> renamed;
    renamed["KATEGORII.DB"] = tables["kategorii.db"];
    renamed["lek_list.db"] = tables["lek_list.DB"];
    renamed["Sklad.Db"] = tables["sklad.db"];
    writeStoreRoom(renamed);

    const test::ProgramResult result = run({"import", source(), target()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY(result.out.contains(QDir(source()).filePath("Sklad.Db") + " -> "));
    QCOMPARE(imported(medicinesFileName()).size(), size_t(4));
    QCOMPARE(QDir(target()).entryList(QDir::Files),
             (QStringList{"kategorii.db", "lek_list.DB", "sklad.db"}));
}

void tst_ParadoxImport::cutsTextsLongerThanTheField() {
    std::map<QString, PxTable> tables = storeRoom();
    tables["sklad.db"] = {
        {{"Ostatok", pxfShort, 2}, {"Stellaj", pxfAlpha, 40}, {"Lek_id", pxfShort, 2}},
        {{1, QString("Шкаф у окна, вторая полка снизу"), 17}}};
    writeStoreRoom(tables);

    const test::ProgramResult result = run({"import", source(), target()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains("sklad.db: 1 rows, texts cut to the field size: 1\n"),
             qPrintable(result.out));
    QCOMPARE(imported(stockFileName()).at(0).at(1).toString(), QString("Шкаф у окна, вторая "));
}

void tst_ParadoxImport::refusesWhatDoesNotFit_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<PxTable>("table");      // written in place of the good one, unless empty
    QTest::addColumn<QByteArray>("content"); // else these bytes, unless null: no file at all
    QTest::addColumn<int>("truncateTo");     // bytes kept of the written table, or -1
    QTest::addColumn<QString>("expected");   // the message's start; {file}: the file's path

    const std::map<QString, PxTable> tables = storeRoom();
    const PxTable medicines = tables.at("lek_list.DB");
    const PxTable stock = tables.at("sklad.db");
    const auto without = [](PxTable table, int field) {
        table.fields.erase(table.fields.begin() + field);
        for (PxRow& row : table.rows) {
            row.erase(row.begin() + field);
        }
        return table;
    };
    const auto with = [](PxTable table, int field, const PxField& type, const QVariant& value) {
        table.fields[field] = type;
        for (PxRow& row : table.rows) {
            row[field] = value;
        }
        return table;
    };
    PxTable many = medicines;
    for (int i = 0; i < 200; ++i) {
        many.rows.push_back(
            {i, QString("Лекарство %1").arg(i), null(), null(), 1.0, 100 + i, 1, 0.0});
    }
    PxTable twice = medicines;
    twice.rows[3][5] = 17;

    QTest::newRow("missing field") << "lek_list.DB" << without(medicines, 4) << QByteArray() << -1
                                   << "{file} has no field 'Cena'";
    QTest::newRow("text for the price")
        << "lek_list.DB" << with(medicines, 4, {"CENA", pxfAlpha, 10}, QString("12,50"))
        << QByteArray() << -1
        << "{file}: field 'CENA' has type alpha, where money or number is wanted";
    QTest::newRow("date for a number")
        << "sklad.db" << with(stock, 2, {"Lek_id", pxfDate, 4}, null()) << QByteArray() << -1
        << "{file}: field 'Lek_id' has type date, where short or long is wanted";
    QTest::newRow("not a Paradox file")
        << "kategorii.db" << PxTable{} << QByteArray("Id;Kategor\n1;x\n") << -1
        << "{file} is not a Paradox table (";
    QTest::newRow("empty file") << "kategorii.db" << PxTable{} << QByteArray("", 0) << -1
                                << "{file} is not a Paradox table (";
    QTest::newRow("truncated") << "lek_list.DB" << many << QByteArray() << 5000
                               << "{file} is truncated: its header counts 29696 bytes, the file "
                                  "has 5000";
    QTest::newRow("truncated in the header")
        << "lek_list.DB" << many << QByteArray() << 300 << "{file} is truncated";
    QTest::newRow("number out of range")
        << "sklad.db" << with(stock, 2, {"Lek_id", pxfLong, 4}, 40000) << QByteArray() << -1
        << "{file}, record 1: 40000 in field 'Lek_id' is out of the range of SmallInt, -32768 to "
           "32767";
    QTest::newRow("key given twice")
        << "lek_list.DB" << twice << QByteArray() << -1
        << "{file}, record 4: Lek_id 17 is there before, and index 'Номер' takes each key once";
    QTest::newRow("missing table")
        << "sklad.db" << PxTable{} << QByteArray() << -1 << "{dir} holds no sklad.db";
}

void tst_ParadoxImport::refusesWhatDoesNotFit() {
    QFETCH(QString, fileName);
    QFETCH(PxTable, table);
    QFETCH(QByteArray, content);
    QFETCH(int, truncateTo);
    QFETCH(QString, expected);

    std::map<QString, PxTable> tables = storeRoom();
    tables.erase(fileName);
    writeStoreRoom(tables);
    const QString path = QDir(source()).filePath(fileName);
    if (!table.fields.empty()) {
        const QStringList complaints = writeParadox(path, table, 1251);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
        if (truncateTo >= 0) {
            QVERIFY(QFile::resize(path, truncateTo));
        }
    } else if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The target holds a file of its own; it must stay alone there.
    QVERIFY(QDir().mkpath(target()));
    QFile notes(QDir(target()).filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("mine");
    notes.close();

    const test::ProgramResult result = run({"import", source(), target()});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    expected.replace("{file}", path).replace("{dir}", source());
    QVERIFY2(result.err.startsWith("apteka-admin: " + expected) && result.err.count('\n') == 1,
             qPrintable(result.err));
    QCOMPARE(QDir(target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"notes.txt"});
}

void tst_ParadoxImport::replacesTablesOnlyWithForce() {
    writeStoreRoom(storeRoom());
    QCOMPARE(run({"init", target(), "--demo"}).exitCode, 0);
    QFile demo(QDir(target()).filePath(medicinesFileName()));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    const QByteArray before = demo.readAll();
    demo.close();

    const test::ProgramResult refused = run({"import", source(), target()});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.contains("--force"), qPrintable(refused.err));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QCOMPARE(demo.readAll(), before);
    demo.close();

    const test::ProgramResult forced = run({"import", "--force", source(), target()});
    QVERIFY2(forced.exitCode == 0, qPrintable(forced.err));
    QCOMPARE(imported(medicinesFileName()).size(), size_t(4));
    // The demo's report text stays; no scratch directory is left.
    QCOMPARE(QDir(target()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"kategorii.db", "lek_list.DB", "Opisanie3.txt", "sklad.db"}));
}

void tst_ParadoxImport::damagedFilesEndWithAMessage_data() {
    QTest::addColumn<int>("block"); // the data block of the offset, from 1; 0: the header
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes"); // empty: one block more than the header counts
    QTest::addColumn<QString>("expected"); // after the file's name; {blocks}: the header's
                                           // count, {bytes}: those it counts, {size}: the file's

    // A block starts with the numbers of the next block and the previous one, then the offset
    // of its last record.
    QTest::newRow("chain back to the first block")
        << 3 << 0 << word(1) << "is damaged: its chain of blocks comes back to block 1";
    QTest::newRow("chain to itself")
        << 3 << 0 << word(3) << "is damaged: its chain of blocks comes back to block 3";
    QTest::newRow("chain beyond the file")
        << 2 << 0 << word(500) << "is damaged: its chain of blocks leads to block 500 of {blocks}";
    QTest::newRow("block bigger than it is")
        << 4 << 4 << word(30000) << "is damaged: block 4 gives a size that does not fit it";
    QTest::newRow("no first block")
        << 0 << 0x0E << word(0) << "is damaged: its blocks hold 0 records, its header counts 204";
    QTest::newRow("records in the header")
        << 0 << 0x06 << word(203)
        << "is damaged: its blocks hold 204 records, its header counts 203";
    QTest::newRow("more blocks than the file has")
        << 0 << 0x0C << QByteArray()
        << "is truncated: its header counts {bytes} bytes, the file has {size}";
    QTest::newRow("key in the newer field")
        << 0 << 0x5C << QByteArray("\x38\x11", 2)
        << "is encrypted with a password, which is not read here";
    QTest::newRow("key in the older field")
        << 0 << 0x25 << QByteArray("\x38\x11", 2)
        << "is encrypted with a password, which is not read here";
    QTest::newRow("Paradox 3.5") << 0 << 0x39 << QByteArray("\x04", 1)
                                 << "is a table of Paradox 3, which is not read here";
    QTest::newRow("unknown version")
        << 0 << 0x39 << QByteArray("\x0E", 1) << "is not a Paradox table (version 14)";
    QTest::newRow("record size beyond a block")
        << 0 << 0x00 << word(4000) << "is not a Paradox table (record, header or block size 4000, ";
    // The field types at 0x78, one byte of type and one of length each: Cena, money, 16 bytes.
    QTest::newRow("price field of 16 bytes")
        << 0 << 0x78 + 2 * 4 << QByteArray("\x05\x10", 2) << "has a damaged field list";
}

void tst_ParadoxImport::damagedFilesEndWithAMessage() {
    QFETCH(int, block);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    std::map<QString, PxTable> tables = storeRoom();
    for (int i = 0; i < 200; ++i) {
        tables["lek_list.DB"].rows.push_back(
            {i, QString("Лекарство %1").arg(i), null(), null(), 1.0, 100 + i, 1, 0.0});
    }
    writeStoreRoom(tables);
    const QString path = QDir(source()).filePath("lek_list.DB");
    const QByteArray good = fileBytes(path);
    const auto number = [&](int at) { return quint8(good[at]) | quint8(good[at + 1]) << 8; };
    const int headerSize = number(0x02);
    const int blockSize = quint8(good[0x05]) * 1024;
    const int blocks = number(0x0C);
    QVERIFY(blocks > 4 && good.size() == headerSize + blocks * blockSize);
    if (bytes.isEmpty()) {
        bytes = word(quint16(blocks + 1));
    }
    patch(path, (block > 0 ? headerSize + (block - 1) * blockSize : 0) + offset, bytes);
    expected.replace("{blocks}", QString::number(blocks))
        .replace("{bytes}", QString::number(headerSize + (blocks + 1) * blockSize))
        .replace("{size}", QString::number(good.size()));

    const test::ProgramResult result = run({"import", source(), target()});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith("apteka-admin: " + path + " " + expected) &&
                 result.err.count('\n') == 1,
             qPrintable(result.err));
    QVERIFY(!QFileInfo::exists(target()));
}

void tst_ParadoxImport::keepsNullsOfLongFields() {
    std::map<QString, PxTable> tables = storeRoom();
    tables["sklad.db"].fields[2] = {"Lek_id", pxfLong, 4};
    tables["sklad.db"].rows[1][2] = null();
    tables["lek_list.DB"].rows[1][0] = null();
    writeStoreRoom(tables);

    const test::ProgramResult result = run({"import", source(), target()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(
        describe(imported(stockFileName())),
        describe({{640, QString("А-1"), 17}, {null(), null(), null()}, {0, QString("Щ-12"), 17}}));
}

void tst_ParadoxImport::opensSourcesForReadingOnly() {
    // Permission bits do not stop root from writing, and no read-only mount is at hand; the
    // kernel's own account of each open says how the file was opened, whoever runs the test.
    writeStoreRoom(storeRoom());
    DirectoryWatch watch(source());
    QVERIFY(watch.isValid());

    const test::ProgramResult result = run({"import", source(), target()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    watch.collect();
    for (const QString& name : standardFileNames()) {
        QVERIFY2(watch.opened.contains(name), qPrintable(watch.opened.join(' ')));
    }
    QCOMPARE(watch.written, QStringList());
}

void tst_ParadoxImport::refusesTextOfAnotherCodePage_data() {
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("text");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected"); // the message after the file's name, or the
                                           // first category read
    const QString refused = QStringLiteral(
        ": its header names code page %1, but its text looks like code page 1251 (\"%2\" would "
        "read \"Анальгетики\"); choose one with --code-page 1251, or --code-page %1 to keep the "
        "header's");
    QTest::newRow("866 named") << 866 << 1251 << QStringList()
                               << refused.arg(866).arg("└эры№ухЄшъш");
    QTest::newRow("1252 named") << 1252 << 1251 << QStringList()
                                << refused.arg(1252).arg("Àíàëüãåòèêè");
    QTest::newRow("866 named, 1251 chosen")
        << 866 << 1251 << QStringList{"--code-page", "1251"} << "Анальгетики";
    QTest::newRow("866 named and kept")
        << 866 << 1251 << QStringList{"--code-page", "866"} << "└эры№ухЄшъш";
    QTest::newRow("1251 named, 866 text") << 1251 << 866 << QStringList()
                                          << ": its header names code page 1251, but its text "
                                             "looks like code page 866";
}

void tst_ParadoxImport::refusesTextOfAnotherCodePage() {
    QFETCH(int, header);
    QFETCH(int, text);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    for (const auto& [name, table] : storeRoom()) {
        const QStringList complaints =
            writeParadox(QDir(source()).filePath(name), table, header, text);
        QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
    }

    const test::ProgramResult result = run(QStringList{"import", source(), target()} + options);
    if (options.isEmpty()) {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.startsWith("apteka-admin: " + QDir(source()).filePath("kategorii.db") +
                                       expected),
                 qPrintable(result.err));
        QVERIFY(!QFileInfo::exists(target()));
    } else {
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(imported(categoriesFileName()).at(0).at(1).toString(), expected);
    }
}

void tst_ParadoxImport::refusesTheSourceAsTarget_data() {
    QTest::addColumn<QString>("target"); // {source}: the source directory; {link}: a link to it
    QTest::newRow("same path") << "{source}";
    QTest::newRow("trailing dot") << "{source}/.";
    QTest::newRow("another way there") << "{source}/../old";
    QTest::newRow("through a link") << "{link}";
}

void tst_ParadoxImport::refusesTheSourceAsTarget() {
    QFETCH(QString, target);
    // The source holds tables by the names the import writes.
    writeStoreRoom(storeRoom());
    const QString link = temp_->filePath("link");
    QVERIFY(QFile::link(source(), link));
    target.replace("{source}", source()).replace("{link}", link);
    std::map<QString, QByteArray> before;
    for (const QString& name : standardFileNames()) {
        before[name] = fileBytes(QDir(source()).filePath(name));
    }

    const test::ProgramResult result = run({"import", source(), target, "--force"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.startsWith(
                 QString("apteka-admin: %1 and %2 are the same directory").arg(source(), target)),
             qPrintable(result.err));
    QCOMPARE(QDir(source()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"kategorii.db", "lek_list.DB", "sklad.db"}));
    for (const auto& [name, bytes] : before) {
        QCOMPARE(fileBytes(QDir(source()).filePath(name)), bytes);
    }
}

QTEST_GUILESS_MAIN(tst_ParadoxImport)
#include "tst_paradoximport.moc"
