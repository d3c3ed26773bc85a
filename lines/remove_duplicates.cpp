#include "operations.h"

namespace tovrin {

void RemoveDuplicates(LineList& work_list, LineList& count_list, const std::string& path,
                      const CountsReady& counts_ready) {
  work_list.SwitchToSorted();
  work_list.LoadLines(path);
  count_list.LoadLines(path);
  DuplicateCounts counts{count_list.LineCount(), work_list.LineCount()};
  if (counts_ready) counts_ready(counts);
  work_list.SaveLines(path);
}

}  // namespace tovrin
