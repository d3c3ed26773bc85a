#include "app/Unit1.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include "app/busy_state.h"
#include "app/closing_message.h"
#include "app/error_report.h"
#include "app/form_behaviour.h"
#include "app/locale_text.h"
#include "app/window_frame.h"
#include "lines/operations.h"

TForm1* Form1 = nullptr;
std::unique_ptr<tovrin::LineList> WorkList;
std::unique_ptr<tovrin::LineList> CountList;
tovrin::LineWriter MatchFile;
tovrin::LineWriter NoMatchFile;

namespace {

const QString kDialogFilter = QStringLiteral("文本文件(*.txt)|*.txt|所有文件(*.*)|*.*");

// How long the first show waits for the window manager to tell the frame it will draw.
constexpr int kFrameAnswerMs = 1000;

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  Form1 = this;
  setupUi(this);
  // The form has no minimum size. Made lower than its bands, it cuts them off at the bottom and
  // the status bar covers them, rather than squeezing them into each other: the client area
  // keeps the bands' height and reaches under the status bar.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  ClientArea->setMinimumHeight(ClientArea->layout()->minimumSize().height());
  LoadFormFont();
  LoadDialogs();
  LoadXPMenu();
  ApplyStoredColours(this);
  AnchorRightEdges(this);
  MakeSelectedRadioTabStops(this);
  CommandThread = std::make_unique<TCommandThread>(*this, *StatusBar1);
  HeldInput = std::make_unique<THeldInput>(*this);
  WireEvents();
  RunHandler([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  // No operation may outlive the lists and writers it works on.
  CommandThread.reset();
  RunHandler([this] { FormDestroy(this); });
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::LoadFormFont() {
  QFont form_font(QStringLiteral("SimSun"));
  form_font.setPixelSize(12);
  form_font.setStyleStrategy(QFont::NoAntialias);
  setFont(form_font);
}

void TForm1::LoadDialogs() {
  OpenDialog1 = new TFileDialog(this, QStringLiteral("选择待处理的数据文件"));
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFiles);

  SaveDialog1 = new TFileDialog(this, QStringLiteral("输入处理后的数据文件名"));
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog2 = new TFileDialog(this, QStringLiteral("输入不符合条件的数据文件名"));
  SaveDialog2->setObjectName(QStringLiteral("SaveDialog2"));
  for (TFileDialog* save : {SaveDialog1, SaveDialog2}) {
    save->setAcceptMode(QFileDialog::AcceptSave);
    save->setFileMode(QFileDialog::AnyFile);
  }

  for (TFileDialog* dialog : {OpenDialog1, SaveDialog1, SaveDialog2}) {
    dialog->SetFilter(kDialogFilter);
    dialog->SetFilterIndex(1);
    dialog->SetDefaultExt(QStringLiteral("*.txt"));
  }
}

void TForm1::LoadXPMenu() {
  XPMenu1 = new TXPMenu(this);
  XPMenu1->setObjectName(QStringLiteral("XPMenu1"));
  XPMenu1->UseSystemColors = true;
  XPMenu1->DrawSelect = true;
  const QPalette system = palette();
  XPMenu1->Color = system.color(QPalette::Button);
  XPMenu1->SelectColor = system.color(QPalette::Highlight);
  XPMenu1->SetActive(true);
}

void TForm1::WireEvents() {
  connect(SpeedButton3, &QToolButton::clicked, this,
          [this] { RunCommand(&TForm1::SpeedButton3Click, SpeedButton3); });
  connect(SpeedButton5, &QToolButton::clicked, this,
          [this] { RunCommand(&TForm1::SpeedButton5Click, SpeedButton5); });
  connect(SpeedButton2, &QToolButton::clicked, this,
          [this] { RunCommand(&TForm1::SpeedButton2Click, SpeedButton2); });
}

void TForm1::RunCommand(void (TForm1::*handler)(QObject*), QObject* sender) {
  if (HeldInput->InCommand()) {
    // Asked for by no input event (through the accessibility interface, say) while another
    // command works: it runs in its turn, as a click would.
    HeldInput->HoldCall([this, handler, sender] { RunCommand(handler, sender); });
    return;
  }
  HeldInput->BeginCommand();
  RunHandler([this, handler, sender] { (this->*handler)(sender); });
  if (close_after_command_) HeldInput->Discard();
  HeldInput->EndCommand();
  if (close_after_command_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (close_after_command_) {
    // The closing message was shown when the close was asked for during the command.
    if (CommandThread->Running()) {
      event->ignore();
    } else {
      event->accept();
    }
    return;
  }
  TCloseAction action = caHide;
  RunHandler([this, &action] { FormClose(this, action); });
  if (CommandThread->Running()) {
    // The command stops at its next safe point; the window closes when its handler has ended.
    close_after_command_ = true;
    CommandThread->RequestStop();
    event->ignore();
    return;
  }
  if (action == caNone) {
    event->ignore();
  } else {
    event->accept();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  if (!placed_) {
    placed_ = true;
    // The window is not mapped yet, so the window manager has not framed it: its frame is asked
    // for, so that the outer window is centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QMargins frame = FrameBeforeFirstShow(this, kFrameAnswerMs);
      setGeometry(QRect(FirstClientPosition(size(), frame, screen->virtualGeometry()), size()));
    }
  }
  QMainWindow::showEvent(event);
}

void TForm1::FormCreate(QObject* /*Sender*/) {
  WorkList = std::make_unique<tovrin::LineList>();
  WorkList->ClearLines();
  CountList = std::make_unique<tovrin::LineList>();
  CountList->ClearLines();
}

void TForm1::FormDestroy(QObject* /*Sender*/) {
  WorkList.reset();
  CountList.reset();
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) { ShowClosingMessage(); }

tovrin::MatchCondition TForm1::ConditionFromFields() const {
  tovrin::MatchMode mode = tovrin::mmAnywhere;
  if (RadioButton1->isChecked()) {
    mode = tovrin::mmLeftEnd;
  } else if (RadioButton2->isChecked()) {
    mode = tovrin::mmRightEnd;
  }
  return tovrin::MatchCondition(mode, ToLocaleBytes(Edit3->text()));
}

void TForm1::SpeedButton3Click(QObject* /*Sender*/) {
  Edit1->setText(QString());
  Edit2->setText(QString());
  StatusBar1->SetMessageText(QString());
  if (!OpenDialog1->Execute()) return;

  TBusyState busy(*this, *StatusBar1);
  const std::string path = PathBytes(OpenDialog1->FileName());
  // The counts appear before the write-back: the operation waits until they are shown.
  const tovrin::CountsReady show_counts = [this](const tovrin::DuplicateCounts& counts) {
    CommandThread->CallOnUiThread([this, counts] {
      Edit1->setText(QString::number(counts.LinesBefore));
      Edit2->setText(QString::number(counts.LinesAfter));
    });
  };
  CommandThread->Run([&path, &show_counts](const tovrin::Progress& progress) {
    tovrin::RemoveDuplicates(*WorkList, *CountList, path, show_counts, progress);
  });
  busy.Finish(QStringLiteral("数据去重完毕！"));
}

void TForm1::SpeedButton5Click(QObject* /*Sender*/) {
  Edit4->setText(QString());
  Edit5->setText(QString());
  StatusBar1->SetMessageText(QString());
  if (!OpenDialog1->Execute()) return;
  if (!SaveDialog1->Execute()) return;

  TBusyState busy(*this, *StatusBar1);
  const tovrin::MatchCondition condition = ConditionFromFields();
  const std::string input_path = PathBytes(OpenDialog1->FileName());
  const std::string match_path = PathBytes(SaveDialog1->FileName());
  int32_t matching = 0;
  CommandThread->Run([&](const tovrin::Progress& progress) {
    matching =
        tovrin::ExtractMatching(*WorkList, MatchFile, input_path, match_path, condition, progress);
  });
  Edit4->setText(QString::number(matching));
  busy.Finish(QStringLiteral("数据筛选完毕！"));
}

void TForm1::SpeedButton2Click(QObject* /*Sender*/) {
  Edit4->setText(QString());
  Edit5->setText(QString());
  StatusBar1->SetMessageText(QString());
  if (!OpenDialog1->Execute()) return;
  if (!SaveDialog1->Execute()) return;
  if (!SaveDialog2->Execute()) return;

  TBusyState busy(*this, *StatusBar1);
  const tovrin::MatchCondition condition = ConditionFromFields();
  const std::string input_path = PathBytes(OpenDialog1->FileName());
  const std::string match_path = PathBytes(SaveDialog1->FileName());
  const std::string no_match_path = PathBytes(SaveDialog2->FileName());
  tovrin::SeparateCounts counts{0, 0};
  CommandThread->Run([&](const tovrin::Progress& progress) {
    counts = tovrin::SeparateByCondition(*WorkList, MatchFile, NoMatchFile, input_path, match_path,
                                         no_match_path, condition, progress);
  });
  Edit4->setText(QString::number(counts.Matching));
  Edit5->setText(QString::number(counts.NonMatching));
  busy.Finish(QStringLiteral("数据筛选完毕！"));
}
