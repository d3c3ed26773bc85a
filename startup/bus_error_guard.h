// The bus-error guard: the SIGBUS handler a program installs at start-up so that the core may read
// its input files through memory mappings.
//
// A mapped page past the end of a file that another program cut shorter, or one the disk cannot
// give, raises SIGBUS when touched. The guard passes each such fault to the core
// (MappedWindow::AnswerBusError), which puts zeros over the window and marks it damaged; the
// reader then fails with a clear error instead of the process ending. Any other SIGBUS goes to the
// handler that was there before, or ends the process as it would have without the guard. Only
// once the guard is in place does the core map files; without it, it reads them.
#pragma once

namespace tovrin {

// Installs the guard for the whole process and lets the core map files. Gives 0, or the errno of
// the failed sigaction (the core then goes on reading files instead of mapping them). Calling it
// again does nothing and gives the first call's result.
int InstallBusErrorGuard() noexcept;

}  // namespace tovrin
