// Unit1: the main form and the objects every command shares. The form only assembles itself from
// its Designer description and wires its events; the work is done by the operations in lines/.
#pragma once

#include <QMainWindow>
#include <memory>

#include "app/command_thread.h"
#include "app/file_dialog.h"
#include "app/held_input.h"
#include "app/status_bar.h"
#include "app/xp_menu.h"
#include "lines/line_list.h"
#include "lines/line_writer.h"
#include "lines/match_condition.h"
#include "ui_Unit1.h"

// What the form's close event does once its handler has run.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QMainWindow, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The non-visual components of the form.
  TFileDialog* OpenDialog1 = nullptr;
  TFileDialog* SaveDialog1 = nullptr;
  TFileDialog* SaveDialog2 = nullptr;
  TXPMenu* XPMenu1 = nullptr;
  // Runs the commands' operations off the user-interface thread.
  std::unique_ptr<TCommandThread> CommandThread;
  // Holds the form's input while a command works and hands it on afterwards.
  std::unique_ptr<THeldInput> HeldInput;

  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void FormClose(QObject* Sender, TCloseAction& Action);
  void SpeedButton3Click(QObject* Sender);
  void SpeedButton5Click(QObject* Sender);
  void SpeedButton2Click(QObject* Sender);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void LoadFormFont();
  void LoadDialogs();
  void LoadXPMenu();
  void WireEvents();
  void RunCommand(void (TForm1::*handler)(QObject*), QObject* sender);
  tovrin::MatchCondition ConditionFromFields() const;

  bool placed_ = false;
  // The window was closed while a command ran: the closing message has been shown, and the
  // window closes once the command has ended.
  bool close_after_command_ = false;
};

// The module's shared objects. Form1 is assigned as the form is constructed; WorkList and
// CountList exist from FormCreate to FormDestroy; the writers exist for the whole process.
extern TForm1* Form1;
extern std::unique_ptr<tovrin::LineList> WorkList;
extern std::unique_ptr<tovrin::LineList> CountList;
extern tovrin::LineWriter MatchFile;
extern tovrin::LineWriter NoMatchFile;
