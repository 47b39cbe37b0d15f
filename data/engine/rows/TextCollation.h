#pragma once

// Texts in the Russian collation, as the order of an index needs them. ICU stays in the
// source: this header is included above the engine (for TextOrderPreparation).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace apteka::engine {

// Works out, once per program, the characters' ranks at the first level of the collation;
// after it sorts of any size use them.
void prepareTextOrder();

// While it lives, `prepareTextOrder` runs on a thread of its own; the thread is joined when it
// goes. The data module keeps one from the program's start, so that the work is done while the
// windows are made and shown.
class TextOrderPreparation {
public:
    TextOrderPreparation();
    ~TextOrderPreparation();
    TextOrderPreparation(const TextOrderPreparation&) = delete;
    TextOrderPreparation& operator=(const TextOrderPreparation&) = delete;

private:
    std::jthread thread_;
};

// The Russian collation at its second level: letter case does not count, accents (Ё against
// Е) do. Texts compare as they decode (Utf8Text.h), like their sort keys. One collator serves
// one thread at a time; a copy is another thread's own.
class TextCollator {
public:
    TextCollator();
    TextCollator(const TextCollator& other);
    ~TextCollator();
    TextCollator& operator=(const TextCollator&) = delete;

    // <0, 0, >0 as `a` sorts before, with, after `b`.
    int compare(std::string_view a, std::string_view b) const;
    // Appends the text's whole sort key with its 0 terminator, which keeps keys of several
    // fields in order.
    void appendSortKey(std::string_view text, std::vector<uint8_t>& key);
    // Writes the start of the text's sort key, made only as far as `room` bytes; returns how
    // many it wrote. Such a start orders texts only against starts made the same way.
    size_t writeSortKeyStart(std::string_view text, uint8_t* out, size_t room);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether the ranks are worked out already: a sort of few rows does not wait for them.
bool textRanksReady();

// The ranks of a text's first `count` characters, written from `out` on (worked out first when
// they are not yet); false when one of them has none, or the one after them (it could join the
// last in a contraction), or the text is not UTF-8 as it should be.
bool writeTextRanks(std::string_view text, size_t count, uint8_t* out);

} // namespace apteka::engine
