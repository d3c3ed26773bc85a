// Start-up: the application object with its title, the main form built from its design (which
// creates the shared lists), the message loop; the process ends with exit code 0.
#include <memory>

#include "app/Unit1.h"
#include "app/application.h"
#include "startup/process_setup.h"

int main(int /*argc*/, char* argv[]) {
  Q_INIT_RESOURCE(tovrin);
  tovrin::SetUpProcess();  // the bus-error guard and the allocator setting the core leaves to us
  // The program takes no arguments. The toolkit sees only the program's name, so that its own
  // options (-style, -stylesheet, -reverse, -qwindowgeometry...) cannot change the window.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  TApplication application(toolkit_argc, toolkit_argv);
  application.SetTitle(QStringLiteral("Tovrin文本数据筛选器V1.0"));
  auto form = std::make_unique<TForm1>();
  form->show();
  application.exec();
  return 0;
}
