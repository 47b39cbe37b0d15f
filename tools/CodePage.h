#pragma once

#include <QString>

#include <iconv.h>

namespace apteka::tools {

// Text in one of the numbered code pages of DOS and Windows (866, 1251, ...) to Unicode,
// through the C library's iconv, which knows them whatever Qt was built with.
class CodePageDecoder {
public:
    // Raises FileError when the C library does not know the code page.
    explicit CodePageDecoder(int codePage);
    ~CodePageDecoder();
    CodePageDecoder(const CodePageDecoder&) = delete;
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;

    int codePage() const { return codePage_; }
    // A byte that stands for no character in the code page becomes U+FFFD.
    QString decode(const char* bytes, size_t length);

private:
    int codePage_;
    iconv_t iconv_;
};

} // namespace apteka::tools
