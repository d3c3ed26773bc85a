// TFileDialog: a file dialog that lives as long as its form. Each run opens with the file name and
// the filter entry confirmed last; a cancelled run changes neither. Qt's own dialog is used on
// every desktop, so its texts come from Qt's Chinese translation and behave alike everywhere.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QLineEdit;

class TFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  TFileDialog(QWidget* parent, const QString& title);

  // Entries as "description|pattern|description|pattern...". A pattern "*.*" becomes "*" so
  // that names without a dot are listed too; only the descriptions are shown.
  void SetFilter(const QString& filter);
  // 1-based, as the entries are counted.
  void SetFilterIndex(int index) { filter_index_ = index; }
  int FilterIndex() const { return filter_index_; }
  // "*.txt" or "txt": the suffix given to a typed name without one.
  void SetDefaultExt(const QString& extension);

  // Starts the next run in the folder of `path` with its name filled in, as if it had been
  // confirmed last; a folder opens the dialog in that folder with no name. A relative path is
  // taken from the current folder.
  void PresetFileName(const QString& path);

  // Shows the dialog modally; true when the user confirmed a name.
  bool Execute();
  // The confirmed path; with several files selected, the first of the dialog's list.
  QString FileName() const { return file_name_; }
  // Every confirmed path, in the dialog's order.
  QStringList Files() const { return files_; }

 protected:
  // Closes the dialog together with any popup it still has open.
  void done(int result) override;

 private:
  void RestoreLastChoice();
  // Called on each edit the user makes in the name field.
  void KeepTypingInName(QLineEdit* name);
  // The 1-based number of the entry `chosen` names, or 0.
  int EntryOf(const QString& chosen) const;

  QString file_name_;
  QStringList files_;
  int filter_index_ = 1;
};
