// Start-up: the application object with its title, the main form built from its design (which
// creates the shared lists), the message loop; the process ends with exit code 0.
#include <memory>

#include "app/Unit1.h"
#include "app/application.h"

int main(int argc, char* argv[]) {
  Q_INIT_RESOURCE(tovrin);
  TApplication application(argc, argv);
  application.SetTitle(QStringLiteral("Tovrin文本数据筛选器V1.0"));
  auto form = std::make_unique<TForm1>();
  form->show();
  application.exec();
  return 0;
}
