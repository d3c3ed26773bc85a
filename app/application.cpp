#include "app/application.h"

#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

#include "app/error_report.h"

namespace {

// Fusion with the tool-tip timing of the design: shown after 500 ms (each hinted control hides
// its tip after 2500 ms through its toolTipDuration).
class TApplicationStyle : public QProxyStyle {
 public:
  TApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return 500;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// The form's face "SimSun" is not on Linux systems; a Song-style face with crisp 12-pixel
// bitmaps stands in, then other faces that show simplified Chinese.
void SubstituteFormFont() {
  QFont::insertSubstitutions(
      QStringLiteral("SimSun"),
      {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB"),
       QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
       QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback")});
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setWindowIcon(QIcon(QStringLiteral(":/tovrin.png")));
  if (qt_texts_.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(&qt_texts_);
  }
  SubstituteFormFont();
  setStyle(new TApplicationStyle);
}

void TApplication::HandleException(const std::exception_ptr& error) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  bool silent = false;
  const QString message = EscapedErrorMessage(error, &silent);
  if (silent) return;
  TApplication* application = Application();
  QMessageBox box(QMessageBox::Critical, application ? application->Title() : QString(),
                  ErrorReportText(message), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  std::exception_ptr escaped;
  bool result = false;
  try {
    result = QApplication::notify(receiver, event);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (escaped) HandleException(escaped);
  return result;
}

TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }
