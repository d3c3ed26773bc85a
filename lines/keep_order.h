// Remove duplicates without sorting: the first line of each group of equal lines stays, in the
// input's order. Lines are equal as remove duplicates has them equal (their decoded texts
// identical after simple case folding, see text_folder.h); the locale's collation plays no part.
//
// An input that fits the memory budget with what deciding it takes is read whole into memory
// (its size, plus a hash and a verdict for each line and a table of the first lines: about 20
// bytes a line); the groups are found by hashing each line's folded text, on two threads for a
// large input, and the lines kept are handed to the write-back in input order. A larger one, from
// a file or standard input alike, is spread by the same hash over unnamed temporary files (in
// the folder of the options, as for the sorted runs), each small enough to decide in memory; the
// lines each keeps are merged back into input order by their numbers. The result is the same
// byte for byte. The counts are handed over before anything is written; a stop request is
// honoured until the new content replaces the file. Errors are those of RemoveDuplicates.
#pragma once

#include <string>

#include "operations.h"

namespace tovrin {

void RemoveDuplicatesKeepingOrder(const std::string& path, const CountsReady& counts_ready,
                                  const Progress& progress = {},
                                  const DuplicateRemovalOptions& options = {});

}  // namespace tovrin
