#include "data/engine/rows/TextCollation.h"

#include "data/engine/rows/Utf8Text.h"
#include "data/errors/Errors.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uiter.h>
#include <unicode/uset.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace apteka::engine {

namespace {

struct CloseCollator {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using CollatorHandle = std::unique_ptr<UCollator, CloseCollator>;

// Warnings (a fallback locale, say) pass; a failure ends the sort.
void checkIcu(UErrorCode status, const char* doing) {
    if (U_FAILURE(status))
        throw DatabaseError(QStringLiteral("Cannot %1 in the Russian collation: %2")
                                .arg(QLatin1String(doing), QLatin1String(u_errorName(status))));
}

CollatorHandle openRussianCollator() {
    UErrorCode status = U_ZERO_ERROR;
    CollatorHandle collator(ucol_open("ru", &status));
    if (U_FAILURE(status))
        throw DatabaseError(QStringLiteral("cannot open the Russian collation"));
    // Secondary strength: letter case does not count, accents (Ё against Е) do.
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    return collator;
}

// A collator serves one thread at a time.
CollatorHandle cloneCollator(const UCollator* collator) {
    UErrorCode status = U_ZERO_ERROR;
    CollatorHandle clone(ucol_clone(collator, &status));
    checkIcu(status, "copy the collator");
    return clone;
}

// Where the characters most names are written in stand at the first level of the collation:
// each that the collation weighs alone, by one weight of that level, gets a rank, equal for
// equal weights (a letter in either case, Е and Ё). Comparing texts rank by rank then orders them
// as that level does, which decides the order wherever it tells texts apart.
class PrimaryRanks {
public:
    PrimaryRanks() {
        const CollatorHandle collator = openRussianCollator();
        UErrorCode status = U_ZERO_ERROR;
        // Names sort as written: punctuation and spaces weigh at the first level too.
        if (ucol_getAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, &status) !=
                UCOL_NON_IGNORABLE ||
            ucol_getAttribute(collator.get(), UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
            U_FAILURE(status))
            return;
        std::vector<UChar> weighedAlone;
        for (UChar c = 0x20; c < 0x7f; ++c)
            weighedAlone.push_back(c);
        for (UChar c = 0x401; c < 0x460; ++c)
            weighedAlone.push_back(c);
        const UChar none = 0;
        UCollationElements* elements = ucol_openElements(collator.get(), &none, 0, &status);
        if (U_FAILURE(status))
            return;
        std::erase_if(weighedAlone, [&](UChar c) { return !weighsOnce(elements, c); });
        ucol_closeElements(elements);
        dropContractionStarts(collator.get(), weighedAlone);
        ucol_setStrength(collator.get(), UCOL_PRIMARY);
        auto compare = [&](UChar a, UChar b) { return ucol_strcoll(collator.get(), &a, 1, &b, 1); };
        std::stable_sort(weighedAlone.begin(), weighedAlone.end(),
                         [&](UChar a, UChar b) { return compare(a, b) == UCOL_LESS; });
        unsigned rank = 1;
        for (size_t i = 0; i < weighedAlone.size(); ++i) {
            if (i > 0 && compare(weighedAlone[i - 1], weighedAlone[i]) != UCOL_EQUAL)
                ++rank;
            if (rank > 0xff) {
                ranks_.fill(0);
                return;
            }
            ranks_[weighedAlone[i]] = uint8_t(rank);
        }
    }

    // 0 for a character without a rank.
    uint8_t rankOf(UChar32 c) const {
        return c >= 0 && size_t(c) < ranks_.size() ? ranks_[size_t(c)] : 0;
    }

private:
    static constexpr size_t kTableSize = 0x460;

    // One weight of the first level: of its collation elements exactly one has such a weight.
    static bool weighsOnce(UCollationElements* elements, UChar c) {
        UErrorCode status = U_ZERO_ERROR;
        ucol_setText(elements, &c, 1, &status);
        int weights = 0;
        for (int32_t element = ucol_next(elements, &status);
             U_SUCCESS(status) && element != UCOL_NULLORDER; element = ucol_next(elements, &status))
            weights += ucol_primaryOrder(element) != 0 ? 1 : 0;
        return U_SUCCESS(status) && weights == 1;
    }

    // Whatever stands around it: a contraction may start with it only when it goes on with a
    // character without a rank, which a text is never ranked with (see `writeTextRanks`).
    static void dropContractionStarts(const UCollator* collator, std::vector<UChar>& ranked) {
        UErrorCode status = U_ZERO_ERROR;
        USet* contractions = uset_openEmpty();
        ucol_getContractionsAndExpansions(collator, contractions, nullptr, true, &status);
        std::array<bool, kTableSize> candidate{};
        for (UChar c : ranked)
            candidate[c] = true;
        auto isCandidate = [&](UChar32 c) {
            return c >= 0 && size_t(c) < kTableSize && candidate[size_t(c)];
        };
        std::array<bool, kTableSize> dropped{};
        for (int32_t i = 0; U_SUCCESS(status) && i < uset_getItemCount(contractions); ++i) {
            UChar32 start = 0;
            UChar32 end = 0;
            UChar text[32];
            UErrorCode itemStatus = U_ZERO_ERROR;
            const int32_t length =
                uset_getItem(contractions, i, &start, &end, text, 32, &itemStatus);
            if (length == 0) {
                for (UChar32 c = std::max<UChar32>(start, 0);
                     c <= std::min<UChar32>(end, UChar32(kTableSize) - 1); ++c)
                    dropped[size_t(c)] = true;
            } else if (U_FAILURE(itemStatus)) {
                status = itemStatus;
            } else if (isCandidate(text[0]) && (length < 2 || isCandidate(text[1]))) {
                dropped[text[0]] = true;
            }
        }
        uset_close(contractions);
        if (U_FAILURE(status))
            ranked.clear();
        std::erase_if(ranked, [&](UChar c) { return dropped[c]; });
    }

    std::array<uint8_t, kTableSize> ranks_{};
};

std::atomic<bool> ranksWorkedOut = false;

const PrimaryRanks& primaryRanks() {
    static const PrimaryRanks ranks;
    ranksWorkedOut.store(true, std::memory_order_release);
    return ranks;
}

} // namespace

bool writeTextRanks(std::string_view text, size_t count, uint8_t* out) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int64_t(text.size());
    const PrimaryRanks& ranks = primaryRanks();
    for (int64_t i = 0; i < length; --count) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const uint8_t rank = ranks.rankOf(c);
        if (rank == 0)
            return false;
        if (count == 0)
            break;
        *out++ = rank;
    }
    return true;
}

void prepareTextOrder() {
    try {
        primaryRanks();
    } catch (...) {
        // Nothing may leave the thread it runs on; the sort that needs the collation says why
        // it cannot have it.
    }
}

TextOrderPreparation::TextOrderPreparation() : thread_(prepareTextOrder) {}

TextOrderPreparation::~TextOrderPreparation() = default;

bool textRanksReady() {
    return ranksWorkedOut.load(std::memory_order_acquire);
}

struct TextCollator::State {
    CollatorHandle collator;
    // The text being keyed, decoded; kept for the next.
    std::vector<UChar> wide;
};

TextCollator::TextCollator() : state_(std::make_unique<State>(State{openRussianCollator(), {}})) {}

TextCollator::TextCollator(const TextCollator& other)
    : state_(std::make_unique<State>(State{cloneCollator(other.state_->collator.get()), {}})) {}

TextCollator::~TextCollator() = default;

// UTF-8 as it should be goes to the collator as it is.
int TextCollator::compare(std::string_view a, std::string_view b) const {
    const UCollator* collator = state_->collator.get();
    if (!isWellFormedUtf8(a) || !isWellFormedUtf8(b)) {
        std::vector<UChar> wideA;
        std::vector<UChar> wideB;
        decodeUtf8(a, wideA);
        decodeUtf8(b, wideB);
        return ucol_strcoll(collator, wideA.data(), int32_t(wideA.size()), wideB.data(),
                            int32_t(wideB.size()));
    }
    UErrorCode status = U_ZERO_ERROR;
    const int c = ucol_strcollUTF8(collator, a.data(), int32_t(a.size()), b.data(),
                                   int32_t(b.size()), &status);
    checkIcu(status, "compare texts");
    return c;
}

void TextCollator::appendSortKey(std::string_view text, std::vector<uint8_t>& key) {
    std::vector<UChar>& wide = state_->wide;
    decodeUtf8(text, wide);
    const auto length = int32_t(wide.size());
    const size_t at = key.size();
    key.resize(at + 64);
    const int32_t needed =
        ucol_getSortKey(state_->collator.get(), wide.data(), length, key.data() + at, 64);
    if (needed > 64) {
        key.resize(at + needed);
        ucol_getSortKey(state_->collator.get(), wide.data(), length, key.data() + at, needed);
    }
    if (needed == 0)
        throw DatabaseError(QStringLiteral("Cannot make a sort key in the Russian collation"));
    key.resize(at + needed);
}

size_t TextCollator::writeSortKeyStart(std::string_view text, uint8_t* out, size_t room) {
    UCharIterator characters;
    if (isWellFormedUtf8(text)) {
        uiter_setUTF8(&characters, text.data(), int32_t(text.size()));
    } else {
        decodeUtf8(text, state_->wide);
        uiter_setString(&characters, state_->wide.data(), int32_t(state_->wide.size()));
    }
    uint32_t state[2] = {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = ucol_nextSortKeyPart(state_->collator.get(), &characters, state, out,
                                                 int32_t(room), &status);
    checkIcu(status, "make a sort key");
    return size_t(written);
}

} // namespace apteka::engine
