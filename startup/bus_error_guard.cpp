#include "startup/bus_error_guard.h"

#include <errno.h>
#include <signal.h>

#include <mutex>

#include "lines/mapped_window.h"

namespace tovrin {
namespace {

struct sigaction previous_action;

// Only async-signal-safe calls here: AnswerBusError promises to be, and sigaction and raise are.
void OnBusError(int signal, siginfo_t* info, void* context) {
  // A fault of the memory system (si_code above 0), not a signal another process sent.
  if (info->si_code > 0 && MappedWindow::AnswerBusError(info->si_addr)) return;
  if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    if (previous_action.sa_flags & SA_SIGINFO) {
      previous_action.sa_sigaction(signal, info, context);
    } else {
      previous_action.sa_handler(signal);
    }
    return;
  }
  // The default action: a fault comes again when the access is made again and then ends the
  // process; a sent signal would not come again, so it is raised anew.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGBUS, &default_action, nullptr);
  if (info->si_code <= 0) ::raise(SIGBUS);
}

}  // namespace

int InstallBusErrorGuard() noexcept {
  static int result = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous_action) != 0) {
      result = errno;
      return;
    }
    MappedWindow::AllowMapping();
  });
  return result;
}

}  // namespace tovrin
