/*
 * Reads a Paradox table through pxlib and turns its error reports into exceptions. The constructor
 * opens the file, checks the header, the length and the field list, and works out where each field
 * lies in a record. After that read() loads one record into a shared buffer and value() decodes
 * single fields from it, so value() depends on the latest read(). Messages from pxlib gather in
 * the Document, and fail() puts the file's path before the text it throws.
 */
#include "tools/ParadoxTable.h"

#include "data/errors/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <unistd.h>
extern "C" {
#include <paradox.h>
}

namespace apteka::tools {

// The header repeats these numbers instead of including paradox.h. Field::type holds pxlib's raw
// number, so the switches on it work only while both sets agree.
static_assert(ParadoxTable::Alpha == pxfAlpha && ParadoxTable::Short == pxfShort &&
              ParadoxTable::Long == pxfLong && ParadoxTable::Money == pxfCurrency &&
              ParadoxTable::Number == pxfNumber);

namespace {

// Error handler given to PX_new3(), which passes the list back as the last argument. The text is
// converted at once, so the C string is not kept.
void collectMessage(pxdoc_t*, int, const char* message, void* messages) {
    static_cast<QStringList*>(messages)->append(QString::fromLocal8Bit(message));
}

// The final full stop goes because callers put the text in brackets: "Bad header." becomes "Bad
// header".
QString firstMessage(const QStringList& messages) {
    QString text = messages.value(0, QStringLiteral("no reason given"));
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

// pxlib prints some of what it finds while opening a file straight to stderr instead of
// telling the error handler. For that while, stderr goes to a scratch file whose lines
// join the handler's messages.
class StderrCapture {
public:
    StderrCapture() : file_(std::tmpfile()) {
        // Text already buffered must reach the real stderr before the descriptor is switched.
        std::fflush(stderr);
        // Without a scratch file or a spare descriptor this stays -1 and the capture does nothing.
        saved_ = file_ ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) {
            dup2(fileno(file_), STDERR_FILENO);
        }
    }
    // Restores stderr if an exception skips release(). After release() saved_ is -1 and only the
    // file is left to close.
    ~StderrCapture() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
        if (file_) {
            std::fclose(file_);
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; the lines printed meanwhile.
    QStringList release() {
        QStringList lines;
        if (saved_ < 0) {
            return lines;
        }
        // Flushed while stderr still leads to the scratch file; otherwise the buffered lines would
        // land on the terminal.
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        // The duplicated descriptor shares its file offset, which the printing left at the end.
        std::rewind(file_);
        char line[1024];
        // A line longer than 1023 bytes comes back as several entries.
        while (std::fgets(line, sizeof line, file_)) {
            const QString text = QString::fromLocal8Bit(line).trimmed();
            if (!text.isEmpty()) {
                lines << text;
            }
        }
        return lines;
    }

private:
    std::FILE* file_;
    int saved_;
};

} // namespace

// The pxlib document with its own error handler, closed and freed however the table ends.
struct ParadoxTable::Document {
    QStringList messages;
    // Declared after messages, whose address it takes. That address has to stay put, which is why
    // the Document cannot be copied.
    pxdoc_t* px = PX_new3(collectMessage, nullptr, nullptr, nullptr, &messages);
    // Set once PX_open_file() has succeeded, so that PX_close() is not called on a document that
    // never opened.
    bool open = false;

    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (px) {
            if (open) {
                PX_close(px);
            }
            PX_delete(px);
        }
    }
};

ParadoxTable::ParadoxTable(const QString& path) : path_(path), doc_(std::make_unique<Document>()) {
    QFile file(path);
    // Opened through Qt first to get the system's reason for a failure and the true file size,
    // which is compared with the header later.
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    }
    const qint64 size = file.size();
    file.close();
    if (!doc_->px) {
        fail(QStringLiteral("cannot be read: out of memory"));
    }
    StderrCapture capture;
    const bool opened = PX_open_file(doc_->px, QFile::encodeName(path).constData()) == 0;
    // Printed lines go behind the handler's messages, so firstMessage() prefers the latter.
    doc_->messages << capture.release();
    if (!opened) {
        fail(QStringLiteral("is not a Paradox table (%1)").arg(firstMessage(doc_->messages)));
    }
    doc_->open = true;
    const pxhead_t& head = *doc_->px->px_head;
    if (head.px_filetype != pxfFileTypIndexDB && head.px_filetype != pxfFileTypNonIndexDB) {
        fail(QStringLiteral("is a Paradox index, not a table"));
    }
    // pxlib reads a short file as if the rest were there.
    const qint64 expected =
        head.px_headersize + qint64(head.px_fileblocks) * head.px_maxtablesize * 1024;
    // The block size is in KiB: a header of 2048 bytes and 3 blocks of 2 KiB need 2048 + 6144 =
    // 8192 bytes. A longer file is accepted.
    if (size < expected || head.px_headersize <= 0 || head.px_maxtablesize <= 0) {
        fail(QStringLiteral("is truncated: its header counts %1 bytes, the file has %2")
                 .arg(expected)
                 .arg(size));
    }
    if (head.px_doscodepage <= 0) {
        fail(QStringLiteral("names no code page for its text"));
    }
    try {
        decoder_ = std::make_unique<CodePageDecoder>(head.px_doscodepage);
    } catch (const FileError& error) {
        // Raised again through fail() so that the message names this file.
        fail(error.message());
    }

    int offset = 0;
    for (int i = 0; i < PX_get_num_fields(doc_->px); ++i) {
        const pxfield_t* field = PX_get_field(doc_->px, i);
        if (!field || !field->px_fname || field->px_flen <= 0) {
            fail(QStringLiteral("has a damaged field list"));
        }
        fields_.push_back({decoder_->decode(field->px_fname, std::strlen(field->px_fname)),
                           field->px_ftype, field->px_flen, offset});
        // Fields lie back to back: lengths 20, 2 and 8 give offsets 0, 20 and 22 and a record of
        // 30 bytes.
        offset += field->px_flen;
    }
    // If the lengths do not add up to the record size, the offsets cannot be relied on and value()
    // would read the wrong bytes.
    if (fields_.empty() || offset != PX_get_recordsize(doc_->px)) {
        fail(QStringLiteral("has a damaged field list"));
    }
    record_.resize(static_cast<size_t>(offset));
    // A table that opened but caused a message is refused as well.
    if (!doc_->messages.isEmpty()) {
        fail(QStringLiteral("is damaged (%1)").arg(firstMessage(doc_->messages)));
    }
}

ParadoxTable::~ParadoxTable() = default;

int ParadoxTable::recordCount() const {
    return PX_get_num_records(doc_->px);
}

void ParadoxTable::read(int number) {
    // Messages are never cleared, so once pxlib has reported an error every later read() fails
    // too, quoting the first message.
    if (!PX_get_record(doc_->px, number, record_.data()) || !doc_->messages.isEmpty()) {
        fail(QStringLiteral("cannot be read at record %1 (%2)")
                 .arg(number + 1)
                 .arg(firstMessage(doc_->messages)));
    }
}

// pxlib's return value decides: negative is an error, 0 a null field, positive a value. The field
// must come from this table's fields(), since its offset is applied to the record buffer
// unchecked.
QVariant ParadoxTable::value(const Field& field) const {
    pxdoc_t* px = doc_->px;
    char* data = const_cast<char*>(record_.data()) + field.offset;
    int found = -1;
    QVariant result;
    switch (field.type) {
    case Alpha: {
        char* text = nullptr;
        found = PX_get_data_alpha(px, data, field.length, &text);
        if (text) {
            if (found > 0) {
                // The length is capped because a text may fill its field completely.
                result = decoder_->decode(text, strnlen(text, static_cast<size_t>(field.length)));
            }
            // pxlib allocated the text, so it is released with the document's own free function.
            px->free(px, text);
        }
        break;
    }
    case Short: {
        short number = 0;
        found = PX_get_data_short(px, data, field.length, &number);
        // Stored as int, so Short and Long fields give the same QVariant type.
        result = int(number);
        break;
    }
    case Long: {
        long number = 0;
        found = PX_get_data_long(px, data, field.length, &number);
        result = int(number);
        break;
    }
    case Money:
    case Number: {
        double number = 0;
        found = PX_get_data_double(px, data, field.length, &number);
        result = number;
        break;
    }
    default:
        fail(QStringLiteral("has field '%1' of type %2, which is not read here")
                 .arg(field.name, typeName(field.type)));
    }
    if (found < 0) {
        fail(QStringLiteral("cannot be read at field '%1' (%2)")
                 .arg(field.name, firstMessage(doc_->messages)));
    }
    // For a null number result already holds 0, so this is what keeps null and zero apart.
    return found == 0 ? QVariant() : result;
}

QString ParadoxTable::typeName(int type) {
    switch (type) {
    case pxfAlpha:
        return QStringLiteral("alpha");
    case pxfDate:
        return QStringLiteral("date");
    case pxfShort:
        return QStringLiteral("short");
    case pxfLong:
        return QStringLiteral("long");
    case pxfCurrency:
        return QStringLiteral("money");
    case pxfNumber:
        return QStringLiteral("number");
    case pxfLogical:
        return QStringLiteral("logical");
    case pxfMemoBLOb:
        return QStringLiteral("memo");
    case pxfBLOb:
        return QStringLiteral("binary");
    case pxfFmtMemoBLOb:
        return QStringLiteral("formatted memo");
    case pxfOLE:
        return QStringLiteral("OLE");
    case pxfGraphic:
        return QStringLiteral("graphic");
    case pxfTime:
        return QStringLiteral("time");
    case pxfTimestamp:
        return QStringLiteral("timestamp");
    case pxfAutoInc:
        return QStringLiteral("autoincrement");
    case pxfBCD:
        return QStringLiteral("BCD");
    case pxfBytes:
        return QStringLiteral("bytes");
    }
    return QStringLiteral("unknown type %1").arg(type);
}

// Callers pass the rest of a sentence that starts with the path, such as "has a damaged field
// list". path_ is the first member, so this works within the constructor too.
void ParadoxTable::fail(const QString& what) const {
    throw FileError(path_ + QLatin1Char(' ') + what);
}

} // namespace apteka::tools
