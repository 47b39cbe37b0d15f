#include "tools/CodePage.h"

#include "data/errors/Errors.h"

#include <QByteArray>

#include <cerrno>

namespace apteka::tools {

namespace {

iconv_t openFrom(int codePage) {
    const QByteArray name = "CP" + QByteArray::number(codePage);
    return iconv_open("UTF-8", name.constData());
}

} // namespace

CodePageDecoder::CodePageDecoder(int codePage) : codePage_(codePage), iconv_(openFrom(codePage)) {
    // iconv_open's way of saying it failed.
    if (iconv_ == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        throw FileError(QStringLiteral("code page %1 is not known here").arg(codePage));
    }
}

CodePageDecoder::~CodePageDecoder() {
    iconv_close(iconv_);
}

QString CodePageDecoder::decode(const char* bytes, size_t length) {
    // One byte of these code pages never takes more than three bytes of UTF-8.
    QByteArray utf8(static_cast<qsizetype>(length * 3), Qt::Uninitialized);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    char* out = utf8.data();
    size_t outLeft = static_cast<size_t>(utf8.size());
    iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0 && iconv(iconv_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
        if (errno != EILSEQ && errno != EINVAL) {
            break;
        }
        // U+FFFD is three bytes, no more than the byte it replaces had room for.
        static const char replacement[] = "\xEF\xBF\xBD";
        std::copy(replacement, replacement + 3, out);
        out += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    utf8.truncate(out - utf8.data());
    return QString::fromUtf8(utf8);
}

} // namespace apteka::tools
