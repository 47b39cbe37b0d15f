#include "data/engine/rows/Utf8Text.h"

#include "data/errors/Errors.h"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <limits>

namespace apteka::engine {

namespace {

// Decoding never gives more UTF-16 units than there are bytes: an ill-formed sequence of
// any length becomes one unit, a four-byte character two.
int32_t decodeInto(std::string_view bytes, UChar* wide) {
    if (bytes.size() > size_t(std::numeric_limits<int32_t>::max())) {
        throw DatabaseError(
            QStringLiteral("A text of %1 bytes is too long to read").arg(qulonglong(bytes.size())));
    }
    if (bytes.empty()) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(wide, int32_t(bytes.size()), &length, bytes.data(), int32_t(bytes.size()),
                         0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        throw DatabaseError(
            QStringLiteral("Cannot decode a text: %1").arg(QLatin1String(u_errorName(status))));
    }
    return length;
}

} // namespace

bool isWellFormedUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = int64_t(bytes.size());
    for (int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

void decodeUtf8(std::string_view bytes, std::vector<UChar>& wide) {
    wide.resize(bytes.size());
    wide.resize(size_t(decodeInto(bytes, wide.data())));
}

QString decodedText(std::string_view bytes) {
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    text.resize(decodeInto(bytes, reinterpret_cast<UChar*>(text.data())));
    return text;
}

} // namespace apteka::engine
