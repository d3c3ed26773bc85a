// TStatusBar: the form's status bar with its two panels. The title panel spans from the left end
// to TitleWidth; the message panel always reaches the right end of the bar, under the size grip.
// Both are plain-text labels with a lowered bevel; the bar uses the system font, not the form's.
// A long command shows its progress in a bar at the right end of the message panel.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

class TStatusBar : public QStatusBar {
  Q_OBJECT
  Q_PROPERTY(int TitleWidth READ TitleWidth WRITE SetTitleWidth)
  Q_PROPERTY(QString TitleText READ TitleText WRITE SetTitleText)
  Q_PROPERTY(QString MessageText READ MessageText WRITE SetMessageText)

 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  int TitleWidth() const { return title_width_; }
  void SetTitleWidth(int width);
  QString TitleText() const { return title_->text(); }
  void SetTitleText(const QString& text) { title_->setText(text); }
  // The message panel: status texts of the commands.
  QString MessageText() const { return message_->text(); }
  void SetMessageText(const QString& text) { message_->setText(text); }

  QLabel* TitlePanel() const { return title_; }
  QLabel* MessagePanel() const { return message_; }

  // The progress bar of a long command, hidden until ShowProgress; `permille` from 0 to 1000.
  QProgressBar* ProgressBar() const { return progress_; }
  void ShowProgress(int permille);
  void HideProgress() { progress_->hide(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlacePanels();

  int title_width_ = 200;
  QLabel* title_;
  QLabel* message_;
  QProgressBar* progress_;
};
