#include "cli/standard_streams.h"

#include <unistd.h>

#include "lines/atomic_replace.h"
#include "lines/errors.h"
#include "lines/paths.h"
#include "lines/posix_file.h"

namespace tovrin::cli {
namespace {

const std::string kStandardOutputPath = "/dev/stdout";

// The bytes of a result handed to standard output.
void WriteStandardOutput(std::string_view piece) {
  if (const int error = WriteAll(STDOUT_FILENO, piece); error != 0) {
    throw FileError::StreamWrite(kStandardOutputName, error);
  }
}

}  // namespace

const std::string& ResultPath(const std::string& operand, LineWriter& writer) {
  if (operand != kStandardStream) return operand;
  writer.SetStandardOutput(kStandardOutputName);
  return kStandardOutputPath;
}

DedupPlan PlanDedup(const Arguments& args) {
  DedupPlan plan{args.files[0], {args.memory_budget, args.temporary_folder}};
  const bool from_standard_input = args.files[0] == kStandardStream;
  if (from_standard_input) {
    plan.path = kStandardInputName;
    plan.options.read_standard_input = true;
  }
  const std::string& output = args.output;
  if (output == kStandardStream || (output.empty() && from_standard_input)) {
    plan.result_on_standard_output = true;
    plan.options.write_result = [](const ContentProducer& produce) {
      produce(WriteStandardOutput);
    };
  } else if (!output.empty() && (from_standard_input || !SameFile(output, plan.path))) {
    // Another file gets the result, as safely as the input would; naming the input itself is the
    // usual write-back.
    plan.options.write_result = [output](const ContentProducer& produce) {
      ReplaceFileContents(output, produce);
    };
  }
  return plan;
}

}  // namespace tovrin::cli
