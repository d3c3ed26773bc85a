// A file named on the window's command line: how the arguments are read, and the open dialog
// that starts in the file's folder with its name filled in.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "app_test_main.h"
#include "modal_script.h"

// QTest runs each private slot; each _data slot fills the rows that the slot of the same name
// reads through QFETCH.
class StartFileTest : public QObject {
  Q_OBJECT

 private slots:
  void argumentsAreRead_data();
  void argumentsAreRead();
  void fileIsPresetInTheOpenDialog_data();
  void fileIsPresetInTheOpenDialog();
  void folderOpensTheDialogThere();
};

void StartFileTest::argumentsAreRead_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("action");
  QTest::addColumn<QString>("file");
  // The action column holds WindowAction as an int, and argumentsAreRead compares it after a
  // static_cast.
  const int run = static_cast<int>(WindowAction::kRun);
  const int ignore = static_cast<int>(WindowAction::kIgnore);
  QTest::newRow("nothing") << QStringList{} << run << "";
  QTest::newRow("a file") << QStringList{"/data/名单.txt"} << run << "/data/名单.txt";
  QTest::newRow("a file after --") << QStringList{"--", "-x.txt"} << run << "-x.txt";
  QTest::newRow("- is a file") << QStringList{"-"} << run << "-";
  QTest::newRow("help") << QStringList{"--help"} << static_cast<int>(WindowAction::kHelp) << "";
  // A help option counts even after a file name, and the file is then left empty.
  QTest::newRow("-h") << QStringList{"a.txt", "-h"} << static_cast<int>(WindowAction::kHelp) << "";
  QTest::newRow("version") << QStringList{"--version"} << static_cast<int>(WindowAction::kVersion)
                           << "";
  QTest::newRow("--version after --") << QStringList{"--", "--version"} << run << "--version";
  // The toolkit's own options are not taken, and no value of theirs becomes the file.
  QTest::newRow("toolkit options")
      << QStringList{"-qwindowgeometry", "300x200+5+5"} << ignore << "";
  // Two names are refused together: the action is kIgnore, no file is kept, and argumentsAreRead
  // requires a problem text.
  QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << ignore << "";
}

void StartFileTest::argumentsAreRead() {
  QFETCH(QStringList, args);
  QFETCH(int, action);
  QFETCH(QString, file);
  std::vector<std::string> bytes;
  // Each argument is passed as the UTF-8 bytes that toStdString gives. The non-ASCII row therefore
  // checks that the file comes back unchanged through fromStdString.
  for (const QString& arg : args) bytes.push_back(arg.toStdString());
  const WindowArguments parsed = ParseWindowArguments(bytes);
  QCOMPARE(static_cast<int>(parsed.action), action);
  QCOMPARE(QString::fromStdString(parsed.file), file);
  // A problem must be reported exactly when the action is kIgnore, and must be empty for every
  // other action.
  QCOMPARE(parsed.problem.empty(), parsed.action != WindowAction::kIgnore);
}

void StartFileTest::fileIsPresetInTheOpenDialog_data() {
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("relative");
  QTest::newRow("an existing file") << true << false;
  QTest::newRow("a file given relative to the current folder") << true << true;
  // The dialog still opens in its folder with the name; it is cancelled there, as confirming a
  // name that is not there gives Qt's own message.
  QTest::newRow("a file not there") << false << false;
}

void StartFileTest::fileIsPresetInTheOpenDialog() {
  QFETCH(bool, exists);
  QFETCH(bool, relative);
  QTemporaryDir folder;
  // The name holds a space and non-ASCII characters, so the preset must keep both. The file itself
  // is created only in the rows where exists is true.
  const QString path = folder.filePath(QStringLiteral("名单 1.txt"));
  if (exists) QVERIFY(QFile(path).open(QIODevice::WriteOnly));
  const QString before = QDir::currentPath();
  // For the relative row, the current folder is changed only around PresetFileName and restored
  // before Execute. The name must therefore already be resolved against the folder when it is
  // preset.
  if (relative) QDir::setCurrent(folder.path());

  TForm1 form;
  form.OpenDialog1->PresetFileName(relative ? QStringLiteral("名单 1.txt") : path);
  QDir::setCurrent(before);
  QString name_shown;
  QString folder_shown;
  // The look step records what the dialog shows. When the file exists it also accepts, so that one
  // step is enough; otherwise a cancel step follows.
  QList<ModalStep> steps = {LookAtFileDialog([&](QFileDialog* d) {
    name_shown = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    folder_shown = d->directory().absolutePath();
    if (exists) static_cast<QDialog*>(d)->accept();  // as the Open button does
  })};
  if (!exists) steps << CancelFileDialog();
  // The script must exist before Execute, because Execute blocks in the dialog's loop, and that
  // loop is where the script's timer answers the dialog.
  ModalScript script(steps);
  const bool confirmed = form.OpenDialog1->Execute();
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QCOMPARE(name_shown, QStringLiteral("名单 1.txt"));
  QCOMPARE(folder_shown, QDir(folder.path()).absolutePath());
  QCOMPARE(confirmed, exists);
  // FileName gives the absolute path even when the preset was relative.
  if (exists) QCOMPARE(form.OpenDialog1->FileName(), path);
  // The save dialogs are not touched.
  QVERIFY(form.SaveDialog1->FileName().isEmpty());
  QVERIFY(form.SaveDialog2->FileName().isEmpty());
}

void StartFileTest::folderOpensTheDialogThere() {
  QTemporaryDir folder;
  QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
  const QString sub = folder.filePath(QStringLiteral("sub"));
  TForm1 form;
  form.OpenDialog1->PresetFileName(sub);
  // The sentinel "unseen" makes the empty-name check fail if the look step never ran.
  QString name_shown = QStringLiteral("unseen");
  QString folder_shown;
  ModalScript script({LookAtFileDialog([&](QFileDialog* d) {
                        name_shown =
                            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                        folder_shown = d->directory().absolutePath();
                      }),
                      CancelFileDialog()});
  // The second step cancels, so Execute returns false.
  QVERIFY(!form.OpenDialog1->Execute());
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QCOMPARE(name_shown, QString());
  QCOMPARE(folder_shown, QDir(sub).absolutePath());
}

TOVRIN_APP_TEST_MAIN(StartFileTest)
#include "start_file_test.moc"
