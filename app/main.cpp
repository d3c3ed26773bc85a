// Start-up: the application object with its title, the main form built from its design (which
// creates the shared lists), the message loop; the process ends with exit code 0. A file named
// on the command line is preset in the open dialog; --help and --version print and end; any
// other command line is ignored.
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/application.h"
#include "app/command_line.h"
#include "startup/process_setup.h"

namespace {

// The id of the desktop entry, so that the desktop can match the window to its entry and icon.
constexpr char kDesktopFileName[] = "io.github.tovrin.TextFilter";

}  // namespace

int main(int argc, char* argv[]) {
  const WindowArguments arguments =
      ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (arguments.action) {
    case WindowAction::kHelp:
      std::fputs(WindowHelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case WindowAction::kVersion:
      std::fputs(WindowVersionText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case WindowAction::kIgnore:
      std::fprintf(stderr, "tovrin: %s: the command line is ignored\n%s", arguments.problem.c_str(),
                   WindowUsageText().c_str());
      break;
    case WindowAction::kRun:
      break;
  }

  Q_INIT_RESOURCE(tovrin);
  tovrin::SetUpProcess();  // the bus-error guard and the allocator setting the core leaves to us
  // The toolkit sees only the program's name, so that its own options (-style, -stylesheet,
  // -reverse, -qwindowgeometry...) cannot change the window.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  TApplication application(toolkit_argc, toolkit_argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  application.SetTitle(QStringLiteral("Tovrin文本数据筛选器V1.0"));
  auto form = std::make_unique<TForm1>();
  if (!arguments.file.empty()) {
    form->OpenDialog1->PresetFileName(QFile::decodeName(QByteArray::fromStdString(arguments.file)));
  }
  form->show();
  application.exec();
  return 0;
}
