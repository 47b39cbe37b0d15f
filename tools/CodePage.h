#pragma once

#include <QByteArray>
#include <QString>

#include <iconv.h>
#include <memory>
#include <optional>
#include <vector>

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

// Whether texts meant to be Russian read as Russian in the code page a header names, or look
// like the text of another: a Cyrillic code page read as another one gives box-drawing
// characters, accented Latin letters, other alphabets' Cyrillic letters and stray symbols
// where Russian letters were. Only 866 and 1251 are put forward instead.
class CodePageGuess {
public:
    explicit CodePageGuess(int named);
    ~CodePageGuess();
    CodePageGuess(const CodePageGuess&) = delete;
    CodePageGuess& operator=(const CodePageGuess&) = delete;

    void add(const QByteArray& text);
    // The code page the texts read as Russian in, when they do not in the one named.
    std::optional<int> better() const;
    // The first text that looks wrong in the one named, as it reads there; empty when none.
    QString sample() const;
    QString sampleIn(int codePage) const;

    // Russian letters and characters out of place in `text`.
    struct Tally {
        qint64 russian = 0;
        qint64 strange = 0;
        bool looksRussian() const { return russian > 0 && strange * 10 <= russian; }
    };
    static Tally tally(const QString& text);

private:
    struct Reading;
    std::vector<std::unique_ptr<Reading>> readings_; // the named code page first
    QByteArray sample_;
};

} // namespace apteka::tools
