// The report file's decoding, checked against a decoder written apart from it: the text
// ends at the first zero byte; well-formed UTF-8 is read as such (a leading byte order
// mark is not part of the text), anything else as Windows-1251 from its code chart; every
// CR LF pair and every lone CR is one "\n".
#include "FuzzCheck.h"

#include "ui/report/Unit3.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

using apteka::fuzz::require;

namespace {

// Windows-1251 from 0x80 on. 0x98 has no character; it stands for the C1 control of the
// same number, as the system's own conversion gives it.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

QString fromCp1251(const QByteArray& bytes) {
    QString text;
    for (const char byte : bytes) {
        const auto b = static_cast<uint8_t>(byte);
        text += QChar(b < 0x80 ? char16_t(b) : kCp1251High[b - 0x80]);
    }
    return text;
}

// Well-formed UTF-8 only: shortest forms, no surrogates, nothing past U+10FFFF.
std::optional<QString> fromUtf8(const QByteArray& bytes) {
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        int length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1, code = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + length > bytes.size())
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        i += length;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QByteArray withNewlines(QByteArray bytes) {
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return bytes;
}

QString codeAt(const QString& text, qsizetype at) {
    return at < text.size() ? QString::number(text[at].unicode(), 16) : QStringLiteral("end");
}

QString firstDifference(const QString& decoded, const QString& expected) {
    qsizetype at = 0;
    while (at < decoded.size() && at < expected.size() && decoded[at] == expected[at])
        ++at;
    return QStringLiteral("at character %1: decoded %2, expected %3")
        .arg(at)
        .arg(codeAt(decoded, at), codeAt(expected, at));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray text = bytes;
    if (const qsizetype end = text.indexOf('\0'); end >= 0)
        text.truncate(end);
    text = withNewlines(text);
    const QString expected = fromUtf8(text).value_or(fromCp1251(text));
    const QString decoded = decodeReportText(bytes);
    require(decoded == expected, "report: decoded text", bytes, firstDifference(decoded, expected));
    return 0;
}
