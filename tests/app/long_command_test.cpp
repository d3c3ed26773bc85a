// Long commands: the operation is held at its progress reports while the test looks at the
// window, so a command lasts exactly as long as the test needs, on any machine. The window goes on
// handling events meanwhile, holds its input until the command has ended, shows its progress, and
// can be closed.
#include <sys/stat.h>

#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/Unit1.h"
#include "app_test_main.h"
#include "form_fixture.h"
#include "modal_script.h"

namespace {

const QString kBusy = QStringLiteral("数据正处理中...");

// Holds the operation's worker at each progress report that `at` picks until `meanwhile`, run by a
// timer on the user-interface thread, returns true. A hold nobody lets go ends after a minute.
class HeldOperation : public QObject {
 public:
  using At = std::function<bool(uint64_t done, uint64_t total)>;

  HeldOperation(At at, std::function<bool()> meanwhile)
      : at_(std::move(at)), meanwhile_(std::move(meanwhile)) {
    TCommandThread::SetProgressHook([this](uint64_t done, uint64_t total) { Hold(done, total); });
    connect(&timer_, &QTimer::timeout, this, &HeldOperation::Poll);
    timer_.start(10);
  }
  ~HeldOperation() override { TCommandThread::SetProgressHook({}); }

  int Holds() const { return holds_; }
  bool TimedOut() const { return timed_out_; }

 private:
  void Hold(uint64_t done, uint64_t total) {  // on the worker thread
    if (!at_(done, total)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    if (!released_.wait_for(lock, std::chrono::minutes(1), [this] { return !held_; })) {
      timed_out_ = true;
      held_ = false;
    }
  }

  void Poll() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!held_ || polling_) return;
    }
    polling_ = true;  // `meanwhile` may run a modal loop, in which this timer fires again
    const bool done = meanwhile_();
    polling_ = false;
    if (!done) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    ++holds_;
    held_ = false;
    released_.notify_all();
  }

  At at_;
  std::function<bool()> meanwhile_;
  QTimer timer_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool polling_ = false;
  int holds_ = 0;
  bool timed_out_ = false;
};

bool PartWay(uint64_t done, uint64_t total) { return done > 0 && done < total; }

bool BusyCursor() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::BusyCursor;
}

// `count` lines "a000000", "b000001", "a000002" ...: distinct, in collation order once sorted
// with all "a" lines first.
QByteArray NumberedLines(int count) {
  QByteArray lines;
  for (int i = 0; i < count; ++i) {
    lines += (i % 2 == 0 ? 'a' : 'b') + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
  }
  return lines;
}

QByteArray LinesStartingWith(const QByteArray& lines, char first) {
  QByteArray chosen;
  for (const QByteArray& line : lines.split('\n')) {
    if (line.startsWith(first)) chosen += line + '\n';
  }
  return chosen;
}

// Whether `part` is `whole` cut after one of its lines.
bool WholeLinesOf(const QByteArray& part, const QByteArray& whole) {
  return whole.startsWith(part) && (part.isEmpty() || part.endsWith("\r\n"));
}

}  // namespace

class LongCommandTest : public FormFixture {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void removeDuplicatesWhileTheWindowTurns();
  void failureAfterProgress();
  void closeDuringCommand_data();
  void closeDuringCommand();

 private:
  QProgressBar* Bar() const { return form_->StatusBar1->ProgressBar(); }
};

void LongCommandTest::init() { OpenForm(); }

void LongCommandTest::cleanup() { CloseForm(); }

void LongCommandTest::removeDuplicatesWhileTheWindowTurns() {
  // Every line twice, the second time in capitals: the first one survives.
  QByteArray input;
  for (int i = 1999; i >= 0; --i)
    input += "line" + QByteArray::number(i).rightJustified(5, '0') + "\r\n";
  QByteArray output;
  for (int i = 0; i < 2000; ++i)
    output += "line" + QByteArray::number(i).rightJustified(5, '0') + "\r\n";
  input += input.toUpper();
  Write("list.txt", input);
  TForm1& form = *form_;
  form.Edit3->clear();
  form.Edit3->setFocus();
  int last_value = -1;
  connect(Bar(), &QProgressBar::valueChanged, this,
          [&last_value](int value) { last_value = value; });
  bool removal_ended_first = false;
  std::atomic<bool> extract_started{false};  // the removal's reports are held, not the extract's

  // At every report the window is busy and handles events; at the first one the test waits until
  // the progress bar shows, then types a condition, clicks extract and types one more key.
  struct Snapshot {
    QString edit1, edit2;
    bool file_untouched;
  };
  QList<Snapshot> snapshots;
  bool busy_throughout = true;
  bool input_waits = true;
  HeldOperation held(
      [&extract_started](uint64_t done, uint64_t total) {
        return done < total && !extract_started;
      },
      [&] {
        if (snapshots.isEmpty()) {
          if (!Bar()->isVisible()) return false;
          QTest::keyClicks(form.Edit3, "line0000");
          QTest::mouseClick(form.SpeedButton5, Qt::LeftButton);
          QTest::keyClicks(form.Edit3, "9");
        }
        input_waits = input_waits && QApplication::activeModalWidget() == nullptr &&
                      form.Edit3->text().isEmpty();
        busy_throughout =
            busy_throughout && BusyCursor() && form.StatusBar1->MessageText() == kBusy;
        snapshots << Snapshot{form.Edit1->text(), form.Edit2->text(), Read("list.txt") == input};
        return true;
      });

  // The extract starts once the removal has ended, with the condition typed before its click,
  // and reads the file the removal wrote.
  QVERIFY(
      Click(form.SpeedButton3, {ChooseFile(Path("list.txt")), LookAtFileDialog([&](QFileDialog*) {
                                  extract_started = true;
                                  removal_ended_first = Read("list.txt") == output &&
                                                        QApplication::overrideCursor() == nullptr &&
                                                        form.Edit3->text() == "line0000";
                                }),
                                ChooseFile(Path("list.txt")), ChooseFile(Path("found.txt"))}));

  QVERIFY(!held.TimedOut());
  QVERIFY(held.Holds() >= 2);
  QVERIFY(busy_throughout);
  QVERIFY(input_waits);
  QVERIFY(removal_ended_first);
  // The counts were on screen while the file still held its old content.
  QVERIFY(std::any_of(snapshots.begin(), snapshots.end(), [](const Snapshot& s) {
    return s.edit1 == "4000" && s.edit2 == "2000" && s.file_untouched;
  }));
  QCOMPARE(form.Edit1->text(), QStringLiteral("4000"));
  QCOMPARE(form.Edit2->text(), QStringLiteral("2000"));
  QCOMPARE(Read("list.txt"), output);
  QCOMPARE(form.Edit4->text(), QStringLiteral("10"));
  QCOMPARE(Read("found.txt"), output.left(110));
  // The key typed after the click reached the field after the extract.
  QTRY_COMPARE(form.Edit3->text(), QStringLiteral("line00009"));
  QTRY_COMPARE(form.HeldInput->Pending(), size_t{0});  // the key's release follows its press
  // The progress reached its end and went away with the command; the rest ends as always.
  QCOMPARE(last_value, Bar()->maximum());
  QVERIFY(!Bar()->isVisible());
  QCOMPARE(form.StatusBar1->MessageText(), QStringLiteral("数据筛选完毕！"));
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void LongCommandTest::failureAfterProgress() {
  const QByteArray input = NumberedLines(1000);
  Write("locked.txt", input);
  QVERIFY(::chmod(QFile::encodeName(Path("locked.txt")).constData(), 0444) == 0);
  TForm1& form = *form_;
  HeldOperation held(PartWay, [this] { return Bar()->isVisible(); });

  BoxSeen error;
  bool bar_meanwhile = true, busy_meanwhile = true;
  QVERIFY(
      Click(form.SpeedButton3, {ChooseFile(Path("locked.txt")), AnswerBox(&error, QString(), [&] {
                                  bar_meanwhile = Bar()->isVisible();
                                  busy_meanwhile = QApplication::overrideCursor() != nullptr;
                                })}));

  QVERIFY(held.Holds() >= 1);
  QCOMPARE(error.icon, QMessageBox::Critical);
  QCOMPARE(error.text, QStringLiteral("Cannot create file ") + Path("locked.txt") + u'.');
  QVERIFY(!bar_meanwhile);
  QVERIFY(!busy_meanwhile);
  QCOMPARE(form.StatusBar1->MessageText(), QString());
  QCOMPARE(Read("locked.txt"), input);
}

void LongCommandTest::closeDuringCommand_data() {
  QTest::addColumn<QString>("button");
  QTest::newRow("remove duplicates") << "SpeedButton3";
  QTest::newRow("extract") << "SpeedButton5";
  QTest::newRow("separate") << "SpeedButton2";
}

void LongCommandTest::closeDuringCommand() {
  QFETCH(QString, button);
  // Enough lines for reports part-way through each operation.
  const QByteArray input = NumberedLines(150000);
  Write("in.txt", input);
  TForm1& form = *form_;
  form.RadioButton1->setChecked(true);
  form.Edit3->setText("a");

  // Part-way through, the user types, clicks another command and closes the window: the closing
  // message, then the command stops, and the window closes without handing on what was held.
  BoxSeen closing;
  HeldOperation held(PartWay, [&form] {
    QTest::keyClicks(form.Edit3, "x");
    QTest::mouseClick(form.SpeedButton3, Qt::LeftButton);
    form.close();
    return true;
  });
  QList<ModalStep> steps = {ChooseFile(Path("in.txt")), ChooseFile(Path("yes.txt")),
                            ChooseFile(Path("no.txt"))};
  steps = steps.mid(0, button == "SpeedButton3" ? 1 : button == "SpeedButton5" ? 2 : 3);
  steps << AnswerBox(&closing);
  QVERIFY(Click(form.findChild<QToolButton*>(button), steps));

  QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 60000);
  QTest::qWait(50);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(form.Edit3->text(), QStringLiteral("a"));
  QCOMPARE(form.HeldInput->Pending(), size_t{0});
  QVERIFY(held.Holds() >= 1);
  QCOMPARE(closing.count, 1);
  QCOMPARE(closing.caption, QStringLiteral("信息"));
  QCOMPARE(form.StatusBar1->MessageText(), QString());  // stopped: no completion text
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  if (button == "SpeedButton3") {
    // The file holds its old content or the whole new one.
    const QByteArray now = Read("in.txt");
    const QByteArray sorted = LinesStartingWith(input, 'a') + LinesStartingWith(input, 'b');
    QVERIFY2(now == input || now == sorted, "the file was left half written");
  } else {
    // The result files hold whole lines, in order, of what a full run writes.
    QVERIFY(WholeLinesOf(Read("yes.txt"), LinesStartingWith(input, 'a')));
    if (button == "SpeedButton2") {
      QVERIFY(WholeLinesOf(Read("no.txt"), LinesStartingWith(input, 'b')));
    }
    QCOMPARE(Read("in.txt"), input);
  }
}

TOVRIN_APP_TEST_MAIN(LongCommandTest)
#include "long_command_test.moc"
