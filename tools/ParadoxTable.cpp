#include "tools/ParadoxTable.h"

#include "data/errors/Errors.h"
#include "tools/ParadoxLayout.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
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

// pxlib reads a field's bytes into a buffer of its type's size, whatever length the header
// gives.
bool lengthFits(int type, int length) {
    switch (type) {
    case pxfAlpha:
        return length <= 255;
    case pxfShort:
        return length == 2;
    case pxfLong:
        return length == 4;
    case pxfCurrency:
    case pxfNumber:
        return length == 8;
    }
    return true;
}

} // namespace

// The file and the pxlib document with its own error handler, closed and freed however the
// table ends. pxlib's own opening of a file by name asks for writing as well, which a
// read-only disk or another user's file refuses; it is given the file opened here instead.
struct ParadoxTable::Document {
    QStringList messages;
    std::FILE* file = nullptr;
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
        if (file) {
            std::fclose(file);
        }
    }
};

ParadoxTable::ParadoxTable(const QString& path, std::optional<int> codePage)
    : path_(path), doc_(std::make_unique<Document>()) {
    doc_->file = std::fopen(QFile::encodeName(path).constData(), "rbe");
    struct stat status = {};
    if (!doc_->file || fstat(fileno(doc_->file), &status) != 0) {
        throw FileError(QStringLiteral("cannot read %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!doc_->px) {
        fail(QStringLiteral("cannot be read: out of memory"));
    }
    try {
        checkParadoxLayout(doc_->file, status.st_size);
    } catch (const FileError& error) {
        fail(error.message());
    }
    std::rewind(doc_->file);
    StderrCapture capture;
    const bool opened = PX_open_fp(doc_->px, doc_->file) == 0;
    doc_->messages << capture.release();
    if (!opened) {
        fail(QStringLiteral("is not a Paradox table (%1)").arg(firstMessage(doc_->messages)));
    }
    doc_->open = true;
    headerCodePage_ = std::max(doc_->px->px_head->px_doscodepage, 0);
    if (!codePage && headerCodePage_ == 0) {
        fail(QStringLiteral("names no code page for its text; give one with --code-page"));
    }
    try {
        decoder_ = std::make_unique<CodePageDecoder>(codePage.value_or(headerCodePage_));
    } catch (const FileError& error) {
        fail(error.message());
    }

    int offset = 0;
    for (int i = 0; i < PX_get_num_fields(doc_->px); ++i) {
        const pxfield_t* field = PX_get_field(doc_->px, i);
        if (!field || !field->px_fname || field->px_flen <= 0 ||
            !lengthFits(field->px_ftype, field->px_flen)) {
            fail(QStringLiteral("has a damaged field list"));
        }
        fields_.push_back({decoder_->decode(field->px_fname, std::strlen(field->px_fname)),
                           field->px_ftype, field->px_flen, offset});
        offset += field->px_flen;
    }
    if (fields_.empty() || offset != PX_get_recordsize(doc_->px)) {
        fail(QStringLiteral("has a damaged field list"));
    }
    record_.resize(static_cast<size_t>(offset));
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

QVariant ParadoxTable::value(const Field& field) const {
    pxdoc_t* px = doc_->px;
    char* data = const_cast<char*>(record_.data()) + field.offset;
    int found = -1;
    QVariant result;
    switch (field.type) {
    case Alpha: {
        const QByteArray bytes = text(field);
        found = bytes.isEmpty() ? 0 : 1;
        result = decoder_->decode(bytes.constData(), static_cast<size_t>(bytes.size()));
        break;
    }
    case Short: {
        short number = 0;
        found = PX_get_data_short(px, data, field.length, &number);
        result = int(number);
        break;
    }
    case Long: {
        // pxlib takes a null, all bytes zero, for the smallest number it can hold.
        long number = 0;
        found = std::all_of(data, data + field.length, [](char byte) { return byte == 0; })
                    ? 0
                    : PX_get_data_long(px, data, field.length, &number);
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
    return found == 0 ? QVariant() : result;
}

QByteArray ParadoxTable::text(const Field& field) const {
    pxdoc_t* px = doc_->px;
    char* bytes = nullptr;
    const int found = PX_get_data_alpha(px, const_cast<char*>(record_.data()) + field.offset,
                                        field.length, &bytes);
    QByteArray result;
    if (bytes) {
        if (found > 0) {
            result = QByteArray(
                bytes, static_cast<qsizetype>(strnlen(bytes, static_cast<size_t>(field.length))));
        }
        px->free(px, bytes);
    }
    if (found < 0) {
        fail(QStringLiteral("cannot be read at field '%1' (%2)")
                 .arg(field.name, firstMessage(doc_->messages)));
    }
    return result;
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
