#pragma once

#include "tools/ListProgress.h"

#include <QtGlobal>

class LineList;

// Sorts the list's lines in place into the order of the duplicate filter and takes out every line
// equal byte for byte to the one before it; the number taken out. The order: lines compared byte by
// byte with the ASCII letters folded to upper case, as `LC_ALL=C sort -f` does, so letters that
// differ only in case compare equal and digits compare as characters ("100" before "20"); lines
// that compare equal that way are ordered by their bytes. Identical lines therefore always end up
// next to each other. GBK bytes are compared as they are. The work is shared among `threads`
// threads; the result is the same for any number. Besides a scratch area of a few MB a thread it
// needs a second index while it sorts (4 bytes a line).
qsizetype SortAndRemoveRepeats(LineList& list, ListProgress* progress = nullptr, int threads = 1);
