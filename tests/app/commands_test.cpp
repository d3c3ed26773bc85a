// The three command buttons driven as a user drives them: a click, the file dialogs answered in
// turn, then the count fields, the message panel, the cursor and the files on disk.
#include <sys/stat.h>

#include <QCursor>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/Unit1.h"
#include "app_test_main.h"
#include "form_fixture.h"
#include "modal_script.h"

namespace {

// These panel texts are compared exactly. kBusy is the text PanelPaints watches for at each paint.
const QString kBusy = QStringLiteral("数据正处理中...");
const QString kDeduplicated = QStringLiteral("数据去重完毕！");
const QString kFiltered = QStringLiteral("数据筛选完毕！");

// Records what the message panel showed each time it was painted, and whether the busy cursor
// was up then: the busy state must be on screen before the operation starts.
class PanelPaints : public QObject {
 public:
  // The filter watches the panel's paints and reads `label` for the text. Every test here passes
  // the message panel as both.
  explicit PanelPaints(QWidget* panel, QLabel* label) : label_(label) {
    panel->installEventFilter(this);
  }

  bool SawBusy() const { return saw_busy_; }

  // Returning false lets the panel still paint. saw_busy_ only ever turns true, so a single busy
  // paint made under the busy cursor is enough.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint && label_->text() == kBusy) {
      const QCursor* cursor = QApplication::overrideCursor();
      saw_busy_ = saw_busy_ || (cursor != nullptr && cursor->shape() == Qt::BusyCursor);
    }
    return false;
  }

 private:
  QLabel* label_;
  bool saw_busy_ = false;
};

// Finds a button by the object name the data rows give. The result is null when no child has that
// name.
QToolButton* Button(TForm1& form, const QString& name) {
  return form.findChild<QToolButton*>(name);
}

}  // namespace

// init and cleanup give each test function a fresh folder and a fresh form, so no file and no
// field value carries over from one to the next.
class CommandsTest : public FormFixture {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void cancelAtEachDialog_data();
  void cancelAtEachDialog();
  void removeDuplicates_data();
  void removeDuplicates();
  void extract_data();
  void extract();
  void separate();
  void commandsShareTheWindowState();
  void removeDuplicatesOnReadOnlyFile();
  void failedCommandThenSucceedingOne();
  void severalFilesChosenProcessesTheFirst();

 private:
  // This requires no override cursor at all, not merely one that isn't busy, so every busy cursor
  // that was pushed must have been restored.
  void ExpectIdleCursor() const { QCOMPARE(QApplication::overrideCursor(), nullptr); }
};

void CommandsTest::init() { OpenForm(); }

void CommandsTest::cleanup() { CloseForm(); }

// Each row names the button, how many dialogs are answered before the cancelled one, and which
// count fields the command empties. For example, "separate, second save" chooses in.txt and
// match.txt, then cancels the third dialog.
void CommandsTest::cancelAtEachDialog_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("confirmed");  // dialogs confirmed before the cancelled one
  QTest::addColumn<QStringList>("cleared");
  const QStringList dedup = {"Edit1", "Edit2"};
  const QStringList filter = {"Edit4", "Edit5"};
  QTest::newRow("remove duplicates, open") << "SpeedButton3" << 0 << dedup;
  QTest::newRow("extract, open") << "SpeedButton5" << 0 << filter;
  QTest::newRow("extract, save") << "SpeedButton5" << 1 << filter;
  QTest::newRow("separate, open") << "SpeedButton2" << 0 << filter;
  QTest::newRow("separate, first save") << "SpeedButton2" << 1 << filter;
  QTest::newRow("separate, second save") << "SpeedButton2" << 2 << filter;
}

void CommandsTest::cancelAtEachDialog() {
  QFETCH(QString, button);
  QFETCH(int, confirmed);
  QFETCH(QStringList, cleared);
  const QByteArray input = "b\r\na\r\nb\r\n";
  Write("in.txt", input);
  TForm1& form = *form_;
  // Every count field starts at 7, so a field the command empties can be told apart from one it
  // leaves alone.
  for (QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit4, form.Edit5}) edit->setText("7");
  form.Edit3->setText("a");

  const QList<ModalStep> answers = {ChooseFile(Path("in.txt")), ChooseFile(Path("match.txt")),
                                    ChooseFile(Path("other.txt"))};
  // mid(0, confirmed) keeps the first `confirmed` answers. With 1, the script chooses in.txt and
  // then cancels the next dialog.
  QList<ModalStep> steps = answers.mid(0, confirmed);
  steps << CancelFileDialog();
  QVERIFY(Click(Button(form, button), steps));

  // Cancelling at any dialog still empties the command's own pair of count fields, while the other
  // pair keeps 7. Nothing is shown, no file is written, and WorkList has no lines.
  for (QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit4, form.Edit5}) {
    QCOMPARE(edit->text(), cleared.contains(edit->objectName()) ? QString() : QStringLiteral("7"));
  }
  QCOMPARE(form.StatusBar1->MessageText(), QString());
  ExpectIdleCursor();
  QCOMPARE(Read("in.txt"), input);
  QVERIFY(!QFile::exists(Path("match.txt")));
  QVERIFY(!QFile::exists(Path("other.txt")));
  QCOMPARE(WorkList->LineCount(), 0);
}

// In "letter case", B counts as a repeat of b, so 3 lines become 2, written back sorted. The empty
// file stays empty at 0 and 0. In "no final break", the unterminated x still counts as a line, and
// both lines come back ending in CRLF.
void CommandsTest::removeDuplicates_data() {
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QByteArray>("output");
  QTest::newRow("letter case") << QByteArray("b\r\na\r\nB\r\n") << "3"
                               << "2" << QByteArray("a\r\nb\r\n");
  QTest::newRow("empty file") << QByteArray() << "0"
                              << "0" << QByteArray();
  QTest::newRow("no final break") << QByteArray("y\nx") << "2"
                                  << "2" << QByteArray("x\r\ny\r\n");
}

void CommandsTest::removeDuplicates() {
  QFETCH(QByteArray, input);
  QFETCH(QString, before);
  QFETCH(QString, after);
  QFETCH(QByteArray, output);
  Write("list.txt", input);
  TForm1& form = *form_;
  // Edit4 and Edit5 are the filter commands' fields. Setting them shows that removing duplicates
  // leaves them alone.
  form.Edit4->setText("4");
  form.Edit5->setText("5");
  PanelPaints paints(form.StatusBar1->MessagePanel(), form.StatusBar1->MessagePanel());

  QVERIFY(Click(form.SpeedButton3, {ChooseFile(Path("list.txt"))}));

  QCOMPARE(form.Edit1->text(), before);
  QCOMPARE(form.Edit2->text(), after);
  QCOMPARE(form.Edit4->text(), QStringLiteral("4"));
  QCOMPARE(form.Edit5->text(), QStringLiteral("5"));
  QCOMPARE(form.StatusBar1->MessageText(), kDeduplicated);
  QVERIFY(paints.SawBusy());
  ExpectIdleCursor();
  QCOMPARE(Read("list.txt"), output);
}

// The rows use the file written in extract(). "a" anywhere matches ab, ba and xax; at the left end
// it matches only ab; at the right end only ba. Matching is case- and space-exact. An empty
// condition matches all six lines at the left end but none anywhere. A 40000-character condition
// is accepted and simply matches nothing.
void CommandsTest::extract_data() {
  QTest::addColumn<QString>("radio");
  QTest::addColumn<QString>("condition");
  QTest::addColumn<QString>("count");
  QTest::addColumn<QByteArray>("matched");
  QTest::newRow("anywhere") << "RadioButton3"
                            << "a"
                            << "3" << QByteArray("ab\r\nba\r\nxax\r\n");
  QTest::newRow("left end") << "RadioButton1"
                            << "a"
                            << "1" << QByteArray("ab\r\n");
  QTest::newRow("right end") << "RadioButton2"
                             << "a"
                             << "1" << QByteArray("ba\r\n");
  QTest::newRow("Chinese text") << "RadioButton3" << QStringLiteral("中") << "1"
                                << QByteArray("中文\r\n");
  QTest::newRow("letter case counts") << "RadioButton3"
                                      << "A"
                                      << "0" << QByteArray();
  QTest::newRow("leading space kept") << "RadioButton3"
                                      << " a"
                                      << "0" << QByteArray();
  QTest::newRow("empty, left end") << "RadioButton1"
                                   << ""
                                   << "6" << QByteArray("ab\r\nba\r\nxax\r\n中文\r\nb\r\nb\r\n");
  QTest::newRow("empty, anywhere") << "RadioButton3"
                                   << ""
                                   << "0" << QByteArray();
  QTest::newRow("no length limit") << "RadioButton3" << QString(40000, u'a') << "0" << QByteArray();
}

void CommandsTest::extract() {
  QFETCH(QString, radio);
  QFETCH(QString, condition);
  QFETCH(QString, count);
  QFETCH(QByteArray, matched);
  // The last line has no break, yet the rows expect it written as "b\r\n": every output line ends
  // in CRLF.
  Write("in.txt", "ab\r\nba\r\nxax\r\n中文\r\nb\r\nb");
  TForm1& form = *form_;
  form.findChild<QRadioButton*>(radio)->setChecked(true);
  form.Edit3->setText(condition);
  // Extract must empty Edit5 even though it held a value beforehand.
  form.Edit5->setText("stale");
  PanelPaints paints(form.StatusBar1->MessagePanel(), form.StatusBar1->MessagePanel());

  QVERIFY(Click(form.SpeedButton5, {ChooseFile(Path("in.txt")), ChooseFile(Path("out.txt"))}));

  QCOMPARE(form.Edit4->text(), count);
  QCOMPARE(form.Edit5->text(), QString());
  QCOMPARE(form.Edit3->text(), condition);
  QCOMPARE(form.StatusBar1->MessageText(), kFiltered);
  QVERIFY(paints.SawBusy());
  ExpectIdleCursor();
  QCOMPARE(Read("out.txt"), matched);
}

// Matching is case-exact, so of b, a, b, A only a goes to yes.txt (count 1). The other three keep
// file order, repeats included, in no.txt (count 3). LF input comes out as CRLF, and in.txt is
// left unchanged.
void CommandsTest::separate() {
  Write("in.txt", "b\na\nb\nA\n");
  TForm1& form = *form_;
  form.Edit3->setText("a");
  PanelPaints paints(form.StatusBar1->MessagePanel(), form.StatusBar1->MessagePanel());

  QVERIFY(Click(form.SpeedButton2, {ChooseFile(Path("in.txt")), ChooseFile(Path("yes.txt")),
                                    ChooseFile(Path("no.txt"))}));

  QCOMPARE(form.Edit4->text(), QStringLiteral("1"));
  QCOMPARE(form.Edit5->text(), QStringLiteral("3"));
  QCOMPARE(form.StatusBar1->MessageText(), kFiltered);
  QVERIFY(paints.SawBusy());
  ExpectIdleCursor();
  QCOMPARE(Read("yes.txt"), QByteArray("a\r\n"));
  QCOMPARE(Read("no.txt"), QByteArray("b\r\nb\r\nA\r\n"));
  QCOMPARE(Read("in.txt"), QByteArray("b\na\nb\nA\n"));
}

// z, Z, y gives counts of 3 and 2, and those counts must survive the separate and the extract that
// follow.
void CommandsTest::commandsShareTheWindowState() {
  Write("dups.txt", "z\r\nZ\r\ny\r\n");
  Write("in.txt", "b\r\na\r\nb\r\nA\r\n");
  TForm1& form = *form_;
  form.Edit3->setText("a");

  QVERIFY(Click(form.SpeedButton3, {ChooseFile(Path("dups.txt"))}));
  QCOMPARE(form.Edit1->text(), QStringLiteral("3"));
  QCOMPARE(form.Edit2->text(), QStringLiteral("2"));

  // A separate after a remove duplicates still reads its file in file order, repeats included.
  // The open dialog starts with the name confirmed last, by the other command.
  QString offered;
  QVERIFY(
      Click(form.SpeedButton2,
            {LookAtFileDialog([&offered](QFileDialog* d) {
               // Reads the dialog's file name field, found by its object name, before the dialog
               // is answered.
               offered = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
             }),
             ChooseFile(Path("in.txt")), ChooseFile(Path("yes.txt")), ChooseFile(Path("no.txt"))}));
  QCOMPARE(offered, QStringLiteral("dups.txt"));
  QCOMPARE(form.Edit4->text(), QStringLiteral("1"));
  QCOMPARE(form.Edit5->text(), QStringLiteral("3"));
  QCOMPARE(Read("no.txt"), QByteArray("b\r\nb\r\nA\r\n"));

  // An extract afterwards empties Edit5 and leaves the remove-duplicates counts alone.
  QVERIFY(Click(form.SpeedButton5, {ChooseFile(Path("in.txt")), ChooseFile(Path("only.txt"))}));
  QCOMPARE(form.Edit4->text(), QStringLiteral("1"));
  QCOMPARE(form.Edit5->text(), QString());
  QCOMPARE(form.Edit1->text(), QStringLiteral("3"));
  QCOMPARE(form.Edit2->text(), QStringLiteral("2"));
  QCOMPARE(form.StatusBar1->MessageText(), kFiltered);
}

// Mode 0444 lets the command read locked.txt but not write it back, so it fails only after
// counting.
void CommandsTest::removeDuplicatesOnReadOnlyFile() {
  const QByteArray input = "b\r\na\r\nB\r\n";
  Write("locked.txt", input);
  QVERIFY(::chmod(QFile::encodeName(Path("locked.txt")).constData(), 0444) == 0);
  TForm1& form = *form_;

  BoxSeen error;
  // The start values are ones a run must change: "<unset>" for the panel and true for busy. If the
  // box callback never ran, the checks below fail.
  QString edit1_meanwhile, edit2_meanwhile, panel_meanwhile = QStringLiteral("<unset>");
  bool busy_meanwhile = true;
  QVERIFY(
      Click(form.SpeedButton3, {ChooseFile(Path("locked.txt")), AnswerBox(&error, QString(), [&] {
                                  edit1_meanwhile = form.Edit1->text();
                                  edit2_meanwhile = form.Edit2->text();
                                  panel_meanwhile = form.StatusBar1->MessageText();
                                  busy_meanwhile = QApplication::overrideCursor() != nullptr;
                                })}));

  QCOMPARE(error.caption, QStringLiteral("Tovrin文本数据筛选器V1.0"));
  QCOMPARE(error.icon, QMessageBox::Critical);
  QCOMPARE(error.text, QStringLiteral("Cannot create file ") + Path("locked.txt") + u'.');
  // The counts were shown before the write-back failed; the window is not left looking busy.
  QCOMPARE(edit1_meanwhile, QStringLiteral("3"));
  QCOMPARE(edit2_meanwhile, QStringLiteral("2"));
  QCOMPARE(panel_meanwhile, QString());
  QVERIFY(!busy_meanwhile);
  QCOMPARE(form.Edit1->text(), QStringLiteral("3"));
  QCOMPARE(form.Edit2->text(), QStringLiteral("2"));
  QCOMPARE(form.StatusBar1->MessageText(), QString());
  ExpectIdleCursor();
  // The failed write-back leaves the read-only file unchanged, byte for byte.
  QCOMPARE(Read("locked.txt"), input);
}

// This extracts into an existing read-only file. The first box is answered with its 是 button, and
// the second box is recorded as the error. Afterwards both counts are empty and the file keeps its
// old content.
void CommandsTest::failedCommandThenSucceedingOne() {
  Write("in.txt", "a1\r\nb\r\na2\r\n");
  Write("locked.txt", "old\r\n");
  QVERIFY(::chmod(QFile::encodeName(Path("locked.txt")).constData(), 0444) == 0);
  TForm1& form = *form_;
  form.Edit3->setText("a");

  BoxSeen error;
  QVERIFY(Click(form.SpeedButton5, {ChooseFile(Path("in.txt")), ChooseFile(Path("locked.txt")),
                                    AnswerBox(nullptr, QStringLiteral("是")), AnswerBox(&error)}));
  QCOMPARE(error.text, QStringLiteral("File access denied."));
  QCOMPARE(form.Edit4->text(), QString());
  QCOMPARE(form.Edit5->text(), QString());
  QCOMPARE(form.StatusBar1->MessageText(), QString());
  ExpectIdleCursor();
  QCOMPARE(Read("locked.txt"), QByteArray("old\r\n"));

  // The application goes on; the next command starts and ends normally.
  QVERIFY(Click(form.SpeedButton5, {ChooseFile(Path("in.txt")), ChooseFile(Path("out.txt"))}));
  // Running again with condition a counts a1 and a2, showing the failure left nothing behind.
  QCOMPARE(form.Edit4->text(), QStringLiteral("2"));
  QCOMPARE(form.StatusBar1->MessageText(), kFiltered);
  ExpectIdleCursor();
  QCOMPARE(Read("out.txt"), QByteArray("a1\r\na2\r\n"));
}

// Three files are picked, but only c.txt, the first in selection order rather than name order,
// loses its repeat Q (2 before, 1 after). a.txt and b.txt stay as written.
void CommandsTest::severalFilesChosenProcessesTheFirst() {
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) Write(name, "q\r\nQ\r\n");
  TForm1& form = *form_;
  // The dialog opens in the test folder, so ChooseFiles can pick bare file names.
  form.OpenDialog1->setDirectory(folder_->path());

  QVERIFY(Click(form.SpeedButton3, {ChooseFiles({"c.txt", "a.txt", "b.txt"})}));

  QCOMPARE(form.Edit1->text(), QStringLiteral("2"));
  QCOMPARE(form.Edit2->text(), QStringLiteral("1"));
  QCOMPARE(Read("c.txt"), QByteArray("q\r\n"));
  QCOMPARE(Read("a.txt"), QByteArray("q\r\nQ\r\n"));
  QCOMPARE(Read("b.txt"), QByteArray("q\r\nQ\r\n"));
}

// main sets up the shared application and then runs this test class.
TOVRIN_APP_TEST_MAIN(CommandsTest)
#include "commands_test.moc"
