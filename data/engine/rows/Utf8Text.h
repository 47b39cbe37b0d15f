#pragma once

// Text in a table file is meant to be UTF-8, yet another program may have left other bytes
// there (a name in CP1251, say). Whatever shows, sorts or compares a text decodes it here, so
// that they all agree on what it says: each ill-formed sequence reads as one U+FFFD, as the
// Unicode standard recommends, and a byte order mark stays a character. Included inside
// data/engine only.

#include <QString>

#include <unicode/umachine.h>

#include <string_view>
#include <vector>

namespace apteka::engine {

bool isWellFormedUtf8(std::string_view bytes);
// The bytes decoded into `wide`, which holds nothing else afterwards.
void decodeUtf8(std::string_view bytes, std::vector<UChar>& wide);
QString decodedText(std::string_view bytes);

} // namespace apteka::engine
