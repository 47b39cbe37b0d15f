#pragma once

#include <QtGlobal>
#include <cstdio>

namespace apteka::tools {

// What pxlib takes on trust while it opens a Paradox table: the header's sizes, the chain of
// data blocks and the key of an encrypted file. A damaged chain or a wrong key sends pxlib's
// walk of the blocks beyond the file and round for ever, so they are checked here first, from
// the bytes of `file` (`size` bytes long) and within them. Raises FileError saying what is
// wrong ("is truncated: ...", "is damaged: ..."), to follow the file's name.
void checkParadoxLayout(std::FILE* file, qint64 size);

} // namespace apteka::tools
