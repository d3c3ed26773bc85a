#include "operations.h"

namespace tovrin {

void RemoveDuplicates(LineList& work_list, LineList& count_list, const std::string& path,
                      const CountsReady& counts_ready, const Progress& progress) {
  // Three steps of equal weight: the sorted read, the counting read, the write-back.
  const auto report = [&progress](uint64_t done) {
    if (progress && !progress(done, 3)) throw OperationStopped();
  };
  report(0);
  work_list.SwitchToSorted();
  work_list.LoadLines(path);
  report(1);
  count_list.LoadLines(path);
  DuplicateCounts counts{count_list.LineCount(), work_list.LineCount()};
  if (counts_ready) counts_ready(counts);
  report(2);  // the last point at which a stop leaves the file untouched
  work_list.SaveLines(path);
  if (progress) progress(3, 3);
}

}  // namespace tovrin
