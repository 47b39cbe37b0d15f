#pragma once

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace apteka::fuzz {

// A failed property is a finding: it is printed with the input and the details (control
// characters and non-ASCII percent-encoded) and ends the run the way a crash does, so
// libFuzzer keeps the input as an artifact.
inline QByteArray visible(const QByteArray& bytes) {
    return bytes.toPercentEncoding(" !#$&'()*+,-./:;=?@[]^_`{|}~");
}

inline void require(bool holds, const char* property, const QByteArray& input,
                    const QString& detail = {}) {
    if (holds)
        return;
    std::fprintf(stderr, "property failed: %s\ninput: \"%s\"\n%s\n", property,
                 visible(input).constData(), visible(detail.toUtf8()).constData());
    std::abort();
}

inline void require(bool holds, const char* property, const QString& input,
                    const QString& detail = {}) {
    require(holds, property, input.toUtf8(), detail);
}

} // namespace apteka::fuzz
