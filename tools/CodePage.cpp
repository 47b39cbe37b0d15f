#include "tools/CodePage.h"

#include "data/errors/Errors.h"

#include <QByteArray>

#include <algorithm>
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

struct CodePageGuess::Reading {
    CodePageDecoder decoder;
    Tally total;
    explicit Reading(int codePage) : decoder(codePage) {}
};

CodePageGuess::CodePageGuess(int named) {
    readings_.push_back(std::make_unique<Reading>(named));
    for (int candidate : {1251, 866}) {
        if (candidate != named) {
            readings_.push_back(std::make_unique<Reading>(candidate));
        }
    }
}

CodePageGuess::~CodePageGuess() = default;

void CodePageGuess::add(const QByteArray& text) {
    for (const std::unique_ptr<Reading>& reading : readings_) {
        const Tally one =
            tally(reading->decoder.decode(text.constData(), static_cast<size_t>(text.size())));
        reading->total.russian += one.russian;
        reading->total.strange += one.strange;
        if (reading == readings_.front() && one.strange > 0 && sample_.isEmpty()) {
            sample_ = text;
        }
    }
}

std::optional<int> CodePageGuess::better() const {
    const Tally& named = readings_.front()->total;
    if (named.strange == 0 || named.looksRussian()) {
        return std::nullopt;
    }
    const Reading* best = nullptr;
    for (size_t i = 1; i < readings_.size(); ++i) {
        const Tally& total = readings_[i]->total;
        if (total.looksRussian() &&
            (!best || total.russian - total.strange > best->total.russian - best->total.strange)) {
            best = readings_[i].get();
        }
    }
    return best ? std::optional(best->decoder.codePage()) : std::nullopt;
}

QString CodePageGuess::sample() const {
    return sampleIn(readings_.front()->decoder.codePage());
}

QString CodePageGuess::sampleIn(int codePage) const {
    for (const std::unique_ptr<Reading>& reading : readings_) {
        if (reading->decoder.codePage() == codePage) {
            return reading->decoder.decode(sample_.constData(),
                                           static_cast<size_t>(sample_.size()));
        }
    }
    return QString();
}

namespace {

bool isRussian(QChar c) {
    return (c >= u'\u0410' && c <= u'\u044F') || c == u'\u0401' || c == u'\u0451';
}

// Marks Russian typewriting uses beside its letters.
bool isUsualMark(QChar c) {
    static const char16_t marks[] = u"\u00A0\u00AB\u00B0\u00BB\u2013\u2014\u201C\u201D\u201E"
                                    u"\u2026\u2116";
    return std::find(std::begin(marks), std::end(marks) - 1, c.unicode()) != std::end(marks) - 1;
}

} // namespace

CodePageGuess::Tally CodePageGuess::tally(const QString& text) {
    Tally result;
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].isLetter()) {
            continue;
        }
        // A Russian letter in a word with Latin letters is what a Latin text gives in a
        // Cyrillic code page.
        const QStringView word = QStringView(text).mid(wordStart, i - wordStart);
        const bool latin =
            std::any_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
        for (QChar c : word) {
            if (isRussian(c)) {
                ++(latin ? result.strange : result.russian);
            } else if (c.unicode() >= 0x80) {
                ++result.strange;
            }
        }
        if (i < text.size() && text[i].unicode() >= 0x80 && !isUsualMark(text[i])) {
            ++result.strange;
        }
        wordStart = i + 1;
    }
    return result;
}

} // namespace apteka::tools
