#include "app/file_dialog.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>

TFileDialog::TFileDialog(QWidget* parent, const QString& title) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::HideNameFilterDetails);
  setWindowTitle(title);
  setSizeGripEnabled(true);
  // textEdited comes before textChanged, so this runs before the dialog's own completion.
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(name, &QLineEdit::textEdited, this, [this, name] { KeepTypingInName(name); });
  }
}

void TFileDialog::SetFilter(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList entries;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == u"*.*") pattern = QStringLiteral("*");
    }
    // Qt reads the patterns from the last parentheses; the description keeps its own.
    entries << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  setNameFilters(entries);
}

void TFileDialog::SetDefaultExt(const QString& extension) {
  QString suffix = extension;
  if (suffix.startsWith(u"*.")) suffix.remove(0, 2);
  if (suffix.startsWith(u'.')) suffix.remove(0, 1);
  setDefaultSuffix(suffix);
}

void TFileDialog::PresetFileName(const QString& path) {
  const QFileInfo file(path);
  if (file.isDir()) {
    setDirectory(file.absoluteFilePath());
    file_name_.clear();
  } else {
    file_name_ = file.absoluteFilePath();
  }
}

bool TFileDialog::Execute() {
  RestoreLastChoice();
  if (exec() != QDialog::Accepted) return false;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return false;
  files_ = files;
  file_name_ = files.first();
  const int entry = EntryOf(selectedNameFilter());
  if (entry > 0) filter_index_ = entry;
  return true;
}

int TFileDialog::EntryOf(const QString& chosen) const {
  const QStringList entries = nameFilters();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    // With the patterns hidden, Qt may give the entry as it is shown: its description alone.
    const QString shown = entries[i].left(entries[i].lastIndexOf(QStringLiteral(" (")));
    if (chosen == entries[i] || chosen == shown) return static_cast<int>(i) + 1;
  }
  return 0;
}

void TFileDialog::RestoreLastChoice() {
  const QStringList entries = nameFilters();
  if (filter_index_ >= 1 && filter_index_ <= entries.size()) {
    selectNameFilter(entries[filter_index_ - 1]);
  }
  if (!file_name_.isEmpty()) {
    selectFile(file_name_);
  } else if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->clear();
  }
}

void TFileDialog::KeepTypingInName(QLineEdit* name) {
  // While a name is typed, Qt's dialog selects the file or folder it names in the list. Unless
  // the name field has the focus, a selected file's name is copied into the field, and what was
  // selected before stays selected (and is what the dialog takes on Return).
  // Qt may not count the dialog as its active window although the window system sends it the
  // keys: the completion list opens and closes with every few keys and grabs the keyboard each
  // time, and on a busy machine the activation from such a grab is handled after the list has
  // closed, so Qt activates the closed list, or nothing, until the dialog's own activation
  // arrives. Typing "/data/dups.txt" then became "dups.txt" after "/data/dups", with ".txt"
  // added after it, and a typed save name gave way to a folder passed on the way. Keys that
  // reach the name field come from the window that has the keyboard, so the dialog is made Qt's
  // active window with the focus in the name field again.
  if (name->hasFocus() || !isVisible()) return;
  QT_WARNING_PUSH
  QT_WARNING_DISABLE_DEPRECATED
  QApplication::setActiveWindow(this);
  QT_WARNING_POP
  name->setFocus(Qt::ActiveWindowFocusReason);
}

void TFileDialog::done(int result) {
  // The name field's completion list may still be open when Return confirms a name. Qt takes an
  // activation that arrives while a popup is open for a stale one and drops it, so if the list
  // outlived the dialog, the form would get the input focus from the window manager without
  // becoming Qt's active window, and the keys after the next click would go nowhere.
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QFileDialog::done(result);
}
