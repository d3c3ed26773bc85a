// lines_test runs as the window and the command line do: the process is set up before any test,
// so that files of a window's size or more are mapped under the bus-error guard.
// unguarded_reading_test runs the core without it.
#include "startup/process_setup.h"

namespace {

const bool kSetUp = (tovrin::SetUpProcess(), true);

}  // namespace
