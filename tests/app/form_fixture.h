// What the command tests share: a fresh folder and a shown form for every test function, files
// written to and read from that folder, and clicks whose file dialogs a script answers.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/Unit1.h"
#include "modal_script.h"

class FormFixture : public QObject {
 protected:
  // For the test class's init() and cleanup() slots.
  void OpenForm() {
    folder_ = std::make_unique<QTemporaryDir>();
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void CloseForm() {
    form_.reset();
    for (const QFileInfo& info : QDir(folder_->path()).entryInfoList(QDir::Files)) {
      QFile::setPermissions(info.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    folder_.reset();
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  }

  QString Path(const QString& name) const { return folder_->filePath(name); }
  void Write(const QString& name, const QByteArray& bytes) const {
    QFile file(Path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
  }
  QByteArray Read(const QString& name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // Clicks `button` and answers the dialogs with `steps`; true when every step ran.
  bool Click(QToolButton* button, QList<ModalStep> steps) {
    ModalScript script(std::move(steps));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(20);
    if (!script.Clean()) qWarning("%s", qPrintable(script.Report()));
    return script.Clean();
  }

  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<TForm1> form_;
};
