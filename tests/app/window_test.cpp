// The main window as a user sees it: start-up state, bands and controls at the design size and
// after resizing, the picture, the status bar, focus and radio buttons, hints, the file dialogs,
// the error report and the closing message.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "app/Unit1.h"
#include "app/closing_message.h"
#include "app/error_report.h"
#include "app/form_behaviour.h"
#include "app/locale_text.h"
#include "app_test_main.h"
#include "lines/errors.h"
#include "modal_script.h"

namespace {

const QString kTitle = QStringLiteral("Tovrin文本数据筛选器V1.0");

struct Place {
  const char* name;
  QRect rect;
};

// Where each control sits inside its parent at the design size, 601 x 534.
const Place kDesignPlaces[] = {
    {"Panel1", {0, 0, 601, 16}},         {"Panel3", {0, 16, 601, 76}},
    {"Panel4", {0, 92, 601, 16}},        {"Panel2", {0, 108, 601, 112}},
    {"Panel5", {0, 220, 601, 16}},       {"Panel6", {0, 236, 601, 279}},
    {"StatusBar1", {0, 515, 601, 19}},   {"Image1", {2, 2, 597, 275}},
    {"SpeedButton3", {8, 27, 113, 22}},  {"Label1", {138, 16, 96, 12}},
    {"Label2", {138, 48, 96, 12}},       {"Edit1", {248, 12, 344, 20}},
    {"Edit2", {248, 44, 344, 20}},       {"SpeedButton2", {8, 24, 113, 22}},
    {"Label4", {138, 88, 96, 12}},       {"SpeedButton5", {8, 66, 113, 22}},
    {"Label5", {360, 88, 96, 12}},       {"Label6", {272, 42, 48, 12}},
    {"RadioButton1", {136, 32, 97, 17}}, {"RadioButton2", {136, 56, 97, 17}},
    {"RadioButton3", {136, 9, 97, 17}},  {"Edit3", {328, 38, 264, 20}},
    {"Edit4", {248, 84, 105, 20}},       {"Edit5", {464, 84, 129, 20}},
};

// Controls that follow the width: everything spanning the client area, and the right-anchored
// edits.
const QStringList kFollowWidth = {"Panel1",     "Panel2", "Panel3", "Panel4", "Panel5", "Panel6",
                                  "StatusBar1", "Image1", "Edit1",  "Edit2",  "Edit3",  "Edit5"};

// A missing control gives an empty QRect, so it fails the comparison instead of crashing.
QRect PlaceInParent(QWidget* form, const char* name) {
  auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
  return w ? w->geometry() : QRect();
}

// Shows the form at a client size and lets the layouts settle.
void ShowAt(QWidget& form, QSize size) {
  // Only the first call shows the form and waits for it to be exposed; later calls just resize it.
  // QTRY_COMPARE waits until the window system has applied the size, and then pending layout
  // events are processed.
  form.resize(size);
  if (!form.isVisible()) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
  }
  QTRY_COMPARE(form.size(), size);
  QApplication::processEvents();
}

// The picture's pixels as the form shows them, compared with the picture itself: the label
// shows the 150 x 150 picture with its top-left corner at `offset`, cropped by the label.
bool PictureShownAt(QLabel* image, QPoint offset) {
  // Both images are converted to RGB32 so that the comparison does not depend on their formats.
  // Only the part of the picture inside the label is compared. Example: a 597 x 75 label at offset
  // (223, -37) compares picture rows 37 to 111.
  const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage picture =
      QImage(QStringLiteral(":/Image1.jpg")).convertToFormat(QImage::Format_RGB32);
  const QRect visible = QRect(offset, picture.size()).intersected(shown.rect());
  // No overlap means none of the picture is visible, which counts as not shown.
  if (visible.isEmpty()) return false;
  return shown.copy(visible) == picture.copy(visible.translated(-offset));
}

// Picks a filter entry as the user does, through the dialog's list of types.
void ChooseFilterEntry(QFileDialog* dialog, int index) {
  auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  types->setCurrentIndex(index);
  // setCurrentIndex does not emit activated. Emitting activated makes the dialog react as it does
  // to a user's pick.
  emit types->activated(index);
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void startUpCreatesFormListsAndComponents();
  void bandsAndControlsAtDesignSizeAndWider();
  void lowerWindowChangesOnlyThePicturePane();
  void statusBarPanelSpans();
  void firstPlacementCentresOnDesktop_data();
  void firstPlacementCentresOnDesktop();
  void firstPlacementOnlyOnFirstShow();
  void formFontAndColours();
  void flatLookStaysOnTheFormsControls();
  void tabCycle_data();
  void tabCycle();
  void radioButtonsAreExclusive();
  void hintsOnlyOnSpeedButtons();
  void dialogSettings();
  void allFilesEntryListsNamesWithoutDot();
  void dialogReusesLastConfirmedNameAndFilter();
  void openDialogWithSeveralFilesGivesTheFirst();
  void saveDialogAsksBeforeReplacing();
  void keysReachTheFormAfterADialogWithACompletionList();
  void typedNameStaysWhenKeysComeBeforeTheActivation_data();
  void typedNameStaysWhenKeysComeBeforeTheActivation();
  void errorReportText_data();
  void errorReportText();
  void errorReportBox();
  void silentAbortIsNotShown();
  void localeTextFollowsTheCodeSet();
  void closingMessage_data();
  void closingMessage();
};

// The inner scope ends the form's life before the last checks, which expect the globals to be
// reset.
void WindowTest::startUpCreatesFormListsAndComponents() {
  {
    TForm1 form;
    // Constructing TForm1 sets the global Form1 and creates WorkList and CountList, both empty and
    // unsorted.
    QCOMPARE(Form1, &form);
    QVERIFY(WorkList && CountList);
    QCOMPARE(WorkList->LineCount(), 0);
    QCOMPARE(CountList->LineCount(), 0);
    QVERIFY(!WorkList->IsSorted());
    QVERIFY(!CountList->IsSorted());

    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), kTitle);
    QCOMPARE(Application()->Title(), kTitle);
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());

    // The 28 components under their own names, of the classes that stand in for the design's.
    const QList<std::pair<const char*, const char*>> components = {
        {"StatusBar1", "QStatusBar"},
        {"Panel1", "QFrame"},
        {"Panel2", "QFrame"},
        {"SpeedButton2", "QToolButton"},
        {"Label4", "QLabel"},
        {"SpeedButton5", "QToolButton"},
        {"Label5", "QLabel"},
        {"Label6", "QLabel"},
        {"RadioButton1", "QRadioButton"},
        {"RadioButton2", "QRadioButton"},
        {"RadioButton3", "QRadioButton"},
        {"Edit3", "QLineEdit"},
        {"Edit4", "QLineEdit"},
        {"Edit5", "QLineEdit"},
        {"Panel3", "QFrame"},
        {"SpeedButton3", "QToolButton"},
        {"Label1", "QLabel"},
        {"Label2", "QLabel"},
        {"Edit1", "QLineEdit"},
        {"Edit2", "QLineEdit"},
        {"Panel4", "QFrame"},
        {"Panel5", "QFrame"},
        {"Panel6", "QFrame"},
        {"Image1", "QLabel"},
        {"OpenDialog1", "QFileDialog"},
        {"SaveDialog1", "QFileDialog"},
        {"SaveDialog2", "QFileDialog"},
        {"XPMenu1", "TXPMenu"},
    };
    // Checking the count guards the list itself, so a dropped or duplicated row is noticed.
    QCOMPARE(components.size(), 28);
    for (const auto& [name, cls] : components) {
      QObject* component = form.findChild<QObject*>(QString::fromLatin1(name));
      QVERIFY2(component != nullptr, name);
      // inherits compares class names through the meta-object, so a subclass of the listed class
      // also passes.
      QVERIFY2(component->inherits(cls), name);
    }

    // Initial state: empty edits, RadioButton3 selected, the picture loaded from its JPEG.
    for (QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5}) {
      QVERIFY(edit->text().isEmpty());
      QVERIFY(!edit->isReadOnly());
    }
    QVERIFY(form.RadioButton3->isChecked());
    QVERIFY(!form.RadioButton1->isChecked() && !form.RadioButton2->isChecked());
    // The JPEG reader must be present, or the 150 x 150 picture checked next could not have been
    // loaded.
    QVERIFY(QImageReader::supportedImageFormats().contains("jpeg"));
    QCOMPARE(form.Image1->pixmap().size(), QSize(150, 150));
    QVERIFY(form.XPMenu1->Active());
  }
  // The form's destruction freed the lists.
  QVERIFY(!WorkList && !CountList);
  QCOMPARE(Form1, nullptr);
}

void WindowTest::bandsAndControlsAtDesignSizeAndWider() {
  TForm1 form;
  // An extra of 0 checks the design size and 100 a wider window. Only the controls in kFollowWidth
  // grow by extra; every other control keeps its design rectangle.
  for (const int extra : {0, 100}) {
    ShowAt(form, QSize(601 + extra, 534));
    // The central widget spans the client area above the 19-pixel status bar: 534 - 19 = 515.
    QCOMPARE(form.centralWidget()->geometry(), QRect(0, 0, 601 + extra, 515));
    for (const Place& place : kDesignPlaces) {
      QRect expected = place.rect;
      if (kFollowWidth.contains(QString::fromLatin1(place.name))) {
        expected.setWidth(expected.width() + extra);
      }
      QCOMPARE(PlaceInParent(&form, place.name), expected);
    }
    // The right-anchored edits keep their right margins of 9 and 8 pixels.
    QCOMPARE(form.Panel3->width() - form.Edit1->geometry().right() - 1, 9);
    QCOMPARE(form.Panel2->width() - form.Edit3->geometry().right() - 1, 9);
    QCOMPARE(form.Panel2->width() - form.Edit5->geometry().right() - 1, 8);
    // The picture is centred: (597 - 150) div 2, (275 - 150) div 2.
    QVERIFY(PictureShownAt(form.Image1, QPoint((form.Image1->width() - 150) / 2, 62)));
  }
}

void WindowTest::lowerWindowChangesOnlyThePicturePane() {
  TForm1 form;
  // A pane 75 pixels high crops the picture by 37 pixels above and 38 below; a taller one leaves
  // equal margins.
  for (const int height : {334, 335, 634, 534}) {
    ShowAt(form, QSize(601, height));
    // The pane is the height minus the 19-pixel bar and the 236 pixels of bands above it. Example:
    // 334 gives a 79-pixel pane and a 75-pixel label, so the y offset is (75 - 150) / 2 = -37, as
    // C++ division truncates toward zero.
    const int pane = height - 19 - 236;
    QCOMPARE(form.Panel6->geometry(), QRect(0, 236, 601, pane));
    QCOMPARE(form.Image1->geometry(), QRect(2, 2, 597, pane - 4));
    QCOMPARE(form.StatusBar1->geometry(), QRect(0, height - 19, 601, 19));
    QCOMPARE(form.Panel2->geometry(), QRect(0, 108, 601, 112));
    QCOMPARE(form.Panel3->geometry(), QRect(0, 16, 601, 76));
    // The x offset stays (597 - 150) / 2 = 223 because the width stays 601.
    const QPoint offset(223, (pane - 4 - 150) / 2);
    QCOMPARE(form.Image1->PictureOffset(), offset);
    QVERIFY2(PictureShownAt(form.Image1, offset), qPrintable(QString::number(height)));
  }
  // No minimum size: lower than its bands, the form cuts them off at the bottom and the status
  // bar covers them; they keep their places.
  ShowAt(form, QSize(601, 150));
  // At 150 - 19 = 131 the status bar lies over Panel2 and Panel3, while both keep their design
  // rectangles.
  QCOMPARE(form.StatusBar1->geometry(), QRect(0, 131, 601, 19));
  QCOMPARE(form.Panel3->geometry(), QRect(0, 16, 601, 76));
  QCOMPARE(form.Panel2->geometry(), QRect(0, 108, 601, 112));
}

void WindowTest::statusBarPanelSpans() {
  TForm1 form;
  for (const int width : {601, 1001, 250}) {
    ShowAt(form, QSize(width, 534));
    // The title panel stays 200 pixels wide at every width, even at 250, where the message panel
    // gets only 50.
    QCOMPARE(form.StatusBar1->TitlePanel()->geometry(), QRect(0, 0, 200, 19));
    QCOMPARE(form.StatusBar1->MessagePanel()->geometry(), QRect(200, 0, width - 200, 19));
  }
  QCOMPARE(form.StatusBar1->TitleText(), QStringLiteral("【Tovrin文本数据筛选器V1.0】"));
  QVERIFY(!form.StatusBar1->MessageText().isEmpty());
  QVERIFY(!form.StatusBar1->MessageText().contains(u'\n'));
  // The bar keeps the system's font, not the form's.
  QVERIFY(form.StatusBar1->font().family() != form.font().family());
}

void WindowTest::firstPlacementCentresOnDesktop_data() {
  QTest::addColumn<QMargins>("frame");
  QTest::addColumn<QRect>("desktop");
  QTest::addColumn<QPoint>("client");
  // The client area is 601 x 534; with a frame of 4, 24, 4, 4 the outer window is 609 x 562.
  const QMargins frame(4, 24, 4, 4);
  // Traced: (1024 - 609) / 2 = 207 and (768 - 562) / 2 = 103 place the outer window; adding the
  // frame's left 4 and top 24 gives the client at (211, 127).
  QTest::newRow("1024x768") << frame << QRect(0, 0, 1024, 768) << QPoint(211, 127);
  // (1280 - 609) / 2 = 335.5 truncates to 335, and + 4 gives 339; (1025 - 562) / 2 = 231.5
  // truncates to 231, and + 24 gives 255.
  QTest::newRow("odd remainder truncates") << frame << QRect(0, 0, 1280, 1025) << QPoint(339, 255);
  QTest::newRow("two monitors") << frame << QRect(-1920, 0, 3840, 1080) << QPoint(1619, 283);
  QTest::newRow("no frame") << QMargins() << QRect(0, 0, 1024, 768) << QPoint(211, 117);
  // A window larger than the desktop is placed at its top-left corner, so the client area sits at
  // the frame offset (4, 24).
  QTest::newRow("desktop smaller than the window")
      << frame << QRect(0, 0, 600, 480) << QPoint(4, 24);
}

void WindowTest::firstPlacementCentresOnDesktop() {
  QFETCH(QMargins, frame);
  QFETCH(QRect, desktop);
  QFETCH(QPoint, client);
  QCOMPARE(FirstClientPosition(QSize(601, 534), frame, desktop), client);
}

void WindowTest::firstPlacementOnlyOnFirstShow() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  // The first show moves the form to the centre of the whole virtual desktop for its frame size.
  // After hide and a manual move, the second show must keep the position.
  QCOMPARE(form.pos(), DesktopCenterPosition(form.frameGeometry().size(), desktop));
  form.hide();
  form.move(10, 20);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.pos(), QPoint(10, 20));
}

void WindowTest::formFontAndColours() {
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  // The Song-style face at 12 pixels, drawn without antialiasing.
  const QFontInfo face(form.Label1->font());
  QCOMPARE(face.family(), QStringLiteral("AR PL UMing CN"));
  QCOMPARE(face.pixelSize(), 12);
  QVERIFY(form.Label1->font().styleStrategy() & QFont::NoAntialias);

  // The count edits show the button face; the condition edit the window colour.
  const auto fill = [](QWidget* w) {
    // The middle pixel is sampled so that borders and frames do not affect the fill colour.
    return w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2);
  };
  const QColor face_colour = form.palette().color(QPalette::Button);
  for (QLineEdit* edit : {form.Edit1, form.Edit2, form.Edit4, form.Edit5}) {
    QCOMPARE(fill(edit), face_colour);
  }
  QCOMPARE(fill(form.Edit3), form.palette().color(QPalette::Base));

  // The flat look: a speed button under the pointer is tinted.
  const QColor before = fill(form.SpeedButton3);
  QTest::mouseMove(form.SpeedButton3, QPoint(5, 5));
  QTRY_VERIFY(fill(form.SpeedButton3) != before);
  QTest::mouseMove(form.Edit3, QPoint(5, 5));
  QTRY_COMPARE(fill(form.SpeedButton3), before);
}

void WindowTest::flatLookStaysOnTheFormsControls() {
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  // A widget under a style sheet gets a QStyleSheetStyle, so this tells which widgets the flat
  // look's sheet reaches.
  const auto restyled = [](QWidget* w) { return w->style()->inherits("QStyleSheetStyle"); };
  for (QWidget* control :
       {static_cast<QWidget*>(form.Panel2), static_cast<QWidget*>(form.Edit3),
        static_cast<QWidget*>(form.RadioButton1), static_cast<QWidget*>(form.SpeedButton3)}) {
    QVERIFY2(restyled(control), qPrintable(control->objectName()));
  }
  // The status bar, the file dialogs and a message box over the form keep the platform's look.
  QVERIFY(!restyled(form.StatusBar1));
  for (TFileDialog* dialog : {form.OpenDialog1, form.SaveDialog1, form.SaveDialog2}) {
    QVERIFY(!restyled(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))));
    QVERIFY(!restyled(dialog->findChild<QDialogButtonBox*>()));
  }
  // It starts as true, so a box that never appeared makes the last check fail.
  bool box_restyled = true;
  ModalScript script({AnswerBox(nullptr, QString(), [&] {
    QWidget* box = QApplication::activeModalWidget();
    QCOMPARE(box->parentWidget(), &form);
    box_restyled = restyled(box->findChild<QPushButton*>());
  })});
  // RunHandler shows the error in a message box, and the answer callback checks that the form is
  // its parent. The script then clicks the default button.
  RunHandler([] { throw tovrin::InOutError(5); });
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QVERIFY(!box_restyled);
}

void WindowTest::tabCycle_data() {
  QTest::addColumn<QString>("selected");
  QTest::newRow("at start") << QStringLiteral("RadioButton3");
  QTest::newRow("after RadioButton2 is selected") << QStringLiteral("RadioButton2");
}

void WindowTest::tabCycle() {
  QFETCH(QString, selected);
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  // The first control of the tab order takes the focus when the window is activated.
  QTRY_COMPARE(QApplication::focusWidget(), form.RadioButton3);
  auto* radio = form.findChild<QRadioButton*>(selected);
  if (radio != form.RadioButton3) {
    // The click both checks the radio button and gives it the focus, which the tab cycle below
    // starts from.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    QVERIFY(radio->isChecked());
    QCOMPARE(QApplication::focusWidget(), radio);
  }
  // From a radio button, Tab goes through the five edits and reaches only the checked button of
  // the group. The second row therefore checks that RadioButton2 takes RadioButton3's place in the
  // cycle.
  const QList<QWidget*> cycle = {form.Edit3, form.Edit4, form.Edit5, form.Edit1,
                                 form.Edit2, radio,      form.Edit3};
  for (QWidget* expected : cycle) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), expected->objectName());
  }
}

void WindowTest::radioButtonsAreExclusive() {
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  QList<QRadioButton*> radios = {form.RadioButton1, form.RadioButton2, form.RadioButton3};
  const auto checked = [&radios] {
    QStringList names;
    for (QRadioButton* r : radios) {
      if (r->isChecked()) names << r->objectName();
    }
    return names;
  };
  // Clicking an already checked button must leave it the only one checked; each click expects
  // exactly one name.
  const QList<std::pair<QRadioButton*, QString>> clicks = {{form.RadioButton1, "RadioButton1"},
                                                           {form.RadioButton1, "RadioButton1"},
                                                           {form.RadioButton2, "RadioButton2"},
                                                           {form.RadioButton3, "RadioButton3"},
                                                           {form.RadioButton3, "RadioButton3"}};
  for (const auto& [radio, expected] : clicks) {
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    QCOMPARE(checked(), QStringList{expected});
  }
  // The space key selects the focused radio button.
  form.RadioButton2->setFocus();
  QTest::keyClick(form.RadioButton2, Qt::Key_Space);
  QCOMPARE(checked(), QStringList{"RadioButton2"});
}

void WindowTest::hintsOnlyOnSpeedButtons() {
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  const QList<std::pair<QToolButton*, QString>> hinted = {
      {form.SpeedButton3,
       QStringLiteral(
           "将一个文本数据行列表文件按字符排序后删除其中重复的数据行然后保存到另一个数据文件")},
      {form.SpeedButton5, QStringLiteral("从一个文本列表数据文件中按是否包含设定的字符串提取符合条"
                                         "件的数据行保存到另一个文本数据文件")},
      {form.SpeedButton2,
       QStringLiteral(
           "将一个文本列表数据文件按是否包含设定的字符串条件分离成两个文本列表数据文件")}};
  for (const auto& [button, hint] : hinted) {
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->toolTipDuration(), 2500);
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    QVERIFY(button->shortcut().isEmpty());
  }
  // The wake-up delay of 500 ms comes from the application style. The loop after it allows a
  // tooltip on any QToolButton but requires every other widget to have none.
  QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (qobject_cast<QToolButton*>(w) == nullptr)
      QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
  }

  // Resting on a button shows its hint; a label shows none.
  QTest::mouseMove(form.Label1, QPoint(3, 3));
  QTest::mouseMove(form.SpeedButton5, QPoint(10, 10));
  QTest::mouseMove(form.SpeedButton5, QPoint(12, 11));
  // The 3000 ms wait is longer than the 500 ms wake-up delay checked above.
  QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 3000);
  QCOMPARE(QToolTip::text(), hinted[1].second);
}

void WindowTest::dialogSettings() {
  TForm1 form;
  struct Expected {
    TFileDialog* dialog;
    QString title;
    QFileDialog::AcceptMode accept;
    QFileDialog::FileMode mode;
  };
  const QList<Expected> dialogs = {{form.OpenDialog1, QStringLiteral("选择待处理的数据文件"),
                                    QFileDialog::AcceptOpen, QFileDialog::ExistingFiles},
                                   {form.SaveDialog1, QStringLiteral("输入处理后的数据文件名"),
                                    QFileDialog::AcceptSave, QFileDialog::AnyFile},
                                   {form.SaveDialog2, QStringLiteral("输入不符合条件的数据文件名"),
                                    QFileDialog::AcceptSave, QFileDialog::AnyFile}};
  for (const Expected& e : dialogs) {
    QCOMPARE(e.dialog->windowTitle(), e.title);
    QCOMPARE(e.dialog->acceptMode(), e.accept);
    QCOMPARE(e.dialog->fileMode(), e.mode);
    QCOMPARE(e.dialog->defaultSuffix(), QStringLiteral("txt"));
    // FilterIndex counts from 1: the value 1 is the first entry, which the combo box shows at
    // index 0.
    QCOMPARE(e.dialog->FilterIndex(), 1);
    QVERIFY(e.dialog->FileName().isEmpty());
    QVERIFY(!e.dialog->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(e.dialog->isSizeGripEnabled());
    // The entries as the user reads them, the first one selected; Qt's own texts in Chinese.
    ModalScript script(
        {LookAtFileDialog([](QFileDialog* d) {
           auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
           QVERIFY(types != nullptr);
           QCOMPARE(types->count(), 2);
           QCOMPARE(types->itemText(0), QStringLiteral("文本文件(*.txt)"));
           QCOMPARE(types->itemText(1), QStringLiteral("所有文件(*.*)"));
           QCOMPARE(types->currentIndex(), 0);
           auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
           QVERIFY(buttons != nullptr);
           QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
         }),
         CancelFileDialog()});
    // The second step cancels, so Execute returns false.
    QVERIFY(!e.dialog->Execute());
    QVERIFY2(script.Clean(), qPrintable(script.Report()));
  }
}

void WindowTest::allFilesEntryListsNamesWithoutDot() {
  QTemporaryDir folder;
  // Only a.txt matches the text entry. The all-files entry must list all three files, README
  // included, though it has no dot.
  for (const char* name : {"a.txt", "README", "b.csv"}) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  TForm1 form;
  int listed_text = -1;
  int listed_all = -1;
  const auto count_listed = [](QFileDialog* d) {
    auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
    return list->model()->rowCount(list->rootIndex());
  };
  ModalScript script({LookAtFileDialog([&](QFileDialog* d) {
                        // The dialog's model fills its rows in the background, so the counts are
                        // awaited with QTRY instead of read at once.
                        QTRY_COMPARE(count_listed(d), 1);
                        listed_text = count_listed(d);
                        ChooseFilterEntry(d, 1);
                        QTRY_COMPARE(count_listed(d), 3);
                        listed_all = count_listed(d);
                      }),
                      CancelFileDialog()});
  form.OpenDialog1->setDirectory(folder.path());
  QVERIFY(!form.OpenDialog1->Execute());
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QCOMPARE(listed_text, 1);
  QCOMPARE(listed_all, 3);
}

void WindowTest::dialogReusesLastConfirmedNameAndFilter() {
  QTemporaryDir folder;
  const QString first = folder.filePath(QStringLiteral("first.txt"));
  // The file must exist for the open dialog to accept the name.
  QFile(first).open(QIODevice::WriteOnly);
  TForm1 form;
  TFileDialog* dialog = form.OpenDialog1;

  // Confirmed with the second filter entry chosen.
  {
    ModalScript script(
        {LookAtFileDialog([](QFileDialog* d) { ChooseFilterEntry(d, 1); }), ChooseFile(first)});
    QVERIFY(dialog->Execute());
    QVERIFY2(script.Clean(), qPrintable(script.Report()));
    QCOMPARE(dialog->FileName(), first);
    QCOMPARE(dialog->FilterIndex(), 2);
  }
  // The next two runs open with that name and entry; cancelling, even after changing both,
  // keeps them.
  for (int run = 0; run < 2; ++run) {
    QString name_shown;
    QString folder_shown;
    int entry_shown = -1;
    ModalScript script({LookAtFileDialog([&](QFileDialog* d) {
                          name_shown =
                              d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                          folder_shown = d->directory().absolutePath();
                          auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                          entry_shown = types->currentIndex();
                          ChooseFilterEntry(d, 0);
                          d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                              ->setText(QStringLiteral("other.txt"));
                        }),
                        CancelFileDialog()});
    QVERIFY(!dialog->Execute());
    QVERIFY2(script.Clean(), qPrintable(script.Report()));
    QCOMPARE(name_shown, QStringLiteral("first.txt"));
    QCOMPARE(folder_shown, QDir(folder.path()).absolutePath());
    QCOMPARE(entry_shown, 1);
    QCOMPARE(dialog->FileName(), first);
    QCOMPARE(dialog->FilterIndex(), 2);
  }
}

void WindowTest::openDialogWithSeveralFilesGivesTheFirst() {
  QTemporaryDir folder;
  QStringList paths;
  // The files are created and chosen in the order c, a, b. Files must keep that order, and
  // FileName gives the first one, c.txt.
  for (const char* name : {"c.txt", "a.txt", "b.txt"}) {
    paths << folder.filePath(QString::fromLatin1(name));
    QFile(paths.back()).open(QIODevice::WriteOnly);
  }
  TForm1 form;
  form.OpenDialog1->setDirectory(folder.path());
  // The names are relative, so they resolve against the folder set on the dialog.
  ModalScript script({ChooseFiles({"c.txt", "a.txt", "b.txt"})});
  QVERIFY(form.OpenDialog1->Execute());
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QCOMPARE(form.OpenDialog1->Files(), paths);
  QCOMPARE(form.OpenDialog1->FileName(), paths.first());
}

void WindowTest::saveDialogAsksBeforeReplacing() {
  QTemporaryDir folder;
  const QString existing = folder.filePath(QStringLiteral("kept.txt"));
  QFile(existing).open(QIODevice::WriteOnly);
  const QString fresh = folder.filePath(QStringLiteral("fresh"));
  TForm1 form;
  BoxSeen prompt;
  // Declining the replacement returns to the dialog; a new name without a suffix gets ".txt".
  ModalScript script(
      {ChooseFile(existing), AnswerBox(&prompt, QStringLiteral("否")), ChooseFile(fresh)});
  const bool confirmed = form.SaveDialog1->Execute();
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QVERIFY(confirmed);
  // A count of 1 shows that the new name raised no second question.
  QCOMPARE(prompt.count, 1);
  QVERIFY(prompt.text.contains(QStringLiteral("kept.txt")));
  // The name fresh has no suffix, so the default suffix txt is added.
  QCOMPARE(form.SaveDialog1->FileName(), fresh + QStringLiteral(".txt"));
}

void WindowTest::keysReachTheFormAfterADialogWithACompletionList() {
  QTemporaryDir folder;
  const QString chosen = folder.filePath(QStringLiteral("alpha.txt"));
  QFile(chosen).open(QIODevice::WriteOnly);
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  form.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.OpenDialog1->setDirectory(folder.path());

  // The name typed into the dialog, its completion list open, and Return: keys go where the
  // person's keys go, to the window that has the input focus.
  bool listed = false;
  ModalScript script({LookAtFileDialog([&](QFileDialog* d) {
    QVERIFY(QTest::qWaitForWindowActive(d));
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("alpha.txt"));
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    listed = true;
    // Return goes to the dialog's window handle, like a key from the window system, instead of
    // straight to the edit, while the completion list is open.
    QTest::keyClick(d->windowHandle(), Qt::Key_Return);
  })});
  QVERIFY(form.OpenDialog1->Execute());
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QVERIFY(listed);
  QCOMPARE(form.OpenDialog1->FileName(), chosen);

  // One click into Edit3, then a key.
  QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                    form.Edit3->mapTo(&form, QPoint(5, 5)));
  QTest::keyClick(form.windowHandle(), 'a');
  QTRY_COMPARE(form.Edit3->text(), QStringLiteral("a"));
}

void WindowTest::typedNameStaysWhenKeysComeBeforeTheActivation_data() {
  QTest::addColumn<bool>("save");
  QTest::addColumn<QString>("name");
  // Halfway, "…/dups" names the existing file once the default suffix is added, and the dialog
  // selects it in its list.
  QTest::newRow("open, a prefix names a file") << false << QStringLiteral("dups.txt");
  // The folders on the way are selected in turn; a selection left over would be taken instead of
  // the typed name, and the dialog would open that folder.
  QTest::newRow("save, through folders") << true << QStringLiteral("sub/yes.txt");
}

void WindowTest::typedNameStaysWhenKeysComeBeforeTheActivation() {
  QFETCH(bool, save);
  QFETCH(QString, name);
  QTemporaryDir folder;
  QDir(folder.path()).mkdir(QStringLiteral("sub"));
  QFile(folder.filePath(QStringLiteral("dups.txt"))).open(QIODevice::WriteOnly);
  // chosen is an absolute path, so the whole folder path is typed. In the save row the typed text
  // passes through the sub folder on its way.
  const QString chosen = folder.filePath(name);
  TForm1 form;
  TFileDialog* dialog = save ? form.SaveDialog1 : form.OpenDialog1;

  // The window system already sends the keys to the dialog while Qt has not taken its
  // activation yet (on a busy machine, after the completion list grabbed the keyboard).
  QString typed;
  ModalScript script({LookAtFileDialog([&](QFileDialog* d) {
    QVERIFY(QTest::qWaitForWindowActive(d));
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    edit->setFocus();
    // Clearing the active window makes the keys arrive while Qt sees no window as active, which is
    // the case the row comments describe.
    QApplication::setActiveWindow(nullptr);
    QTest::keyClicks(edit, chosen);
    // The typed text is kept and compared after Execute, because a failing QCOMPARE inside the
    // lambda would return only from the lambda.
    typed = edit->text();
    QTest::keyClick(edit, Qt::Key_Return);
  })});
  const bool confirmed = dialog->Execute();
  QCOMPARE(typed, chosen);
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
  QVERIFY(confirmed);
  QCOMPARE(dialog->FileName(), chosen);
}

void WindowTest::errorReportText_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  // As these rows show, a full stop is added after a message that ends in a letter, a digit, a
  // slash or a non-ASCII character, including the full-width exclamation mark. A message that
  // already ends in a period, ASCII "!", ")", a space, "-", ",", a newline, or that is empty, is
  // left as it is.
  const QList<std::pair<QString, QString>> rows = {
      {"File access denied", "File access denied."},
      {"Cannot open file /tmp/a b", "Cannot open file /tmp/a b."},
      {"I/O error 28", "I/O error 28."},
      {"Cannot open file /tmp/", "Cannot open file /tmp/."},
      {QStringLiteral("Cannot open file 数据"), QStringLiteral("Cannot open file 数据.")},
      {QStringLiteral("无法打开！"), QStringLiteral("无法打开！.")},
      {"Stream write error.", "Stream write error."},
      {"Cannot open file (a)", "Cannot open file (a)"},
      {"trailing space ", "trailing space "},
      {"Done!", "Done!"},
      {"ends in a hyphen -", "ends in a hyphen -"},
      {"ends in a comma,", "ends in a comma,"},
      {"line\n", "line\n"},
      {"", ""},
  };
  for (const auto& [message, shown] : rows) {
    // A newline in a row name is written as the two characters \n, so that each name stays on one
    // line of the test log.
    QTest::newRow(qPrintable(QString(message).replace(u'\n', QStringLiteral("\\n"))))
        << message << shown;
  }
}

void WindowTest::errorReportText() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  QCOMPARE(ErrorReportText(message), shown);
}

void WindowTest::errorReportBox() {
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  // A mouse grab is held before the error. The callback reads the grabber while the box is up and
  // must find none.
  form.Image1->grabMouse();
  BoxSeen seen;
  // It starts as Image1, so if the callback never runs the value stays non-null and the check
  // fails.
  QWidget* grabber_meanwhile = form.Image1;
  bool went_on = false;
  {
    ModalScript script(
        {AnswerBox(&seen, QString(), [&] { grabber_meanwhile = QWidget::mouseGrabber(); })});
    RunHandler([] { throw tovrin::InOutError(5); });
    // went_on shows that RunHandler returned after the box instead of letting the exception
    // escape.
    went_on = true;
    QVERIFY2(script.Clean(), qPrintable(script.Report()));
  }
  QVERIFY(went_on);
  QCOMPARE(grabber_meanwhile, nullptr);
  QCOMPARE(seen.caption, kTitle);
  QCOMPARE(seen.text, QStringLiteral("File access denied."));
  QCOMPARE(seen.icon, QMessageBox::Critical);
  QCOMPARE(seen.buttons, QStringList{QStringLiteral("确定")});

  // A path in a message reads as it was chosen, also where the locale's code set is not UTF-8.
  const auto restore = qScopeGuard([saved = qgetenv("LC_ALL")] { qputenv("LC_ALL", saved); });
  for (const char* locale : {"zh_CN.GB18030", "en_US.UTF-8"}) {
    qputenv("LC_ALL", locale);
    // seen is reused for each locale, because Record overwrites the text every time.
    ModalScript script({AnswerBox(&seen)});
    RunHandler([] {
      throw tovrin::FileError::CannotOpen(PathBytes(QStringLiteral("/tmp/数据/清单.txt")));
    });
    QVERIFY2(script.Clean(), qPrintable(script.Report()));
    QCOMPARE(seen.text, QStringLiteral("Cannot open file /tmp/数据/清单.txt."));
  }
}

void WindowTest::silentAbortIsNotShown() {
  // An empty script logs any box as unexpected, so Clean proves that none appeared for EAbort. The
  // 50 ms wait gives the 10 ms poll time to see one.
  ModalScript script({});
  bool ran_after = false;
  RunHandler([] { throw EAbort(); });
  ran_after = true;
  QTest::qWait(50);
  QVERIFY(ran_after);
  QVERIFY2(script.Clean(), qPrintable(script.Report()));
}

void WindowTest::localeTextFollowsTheCodeSet() {
  const QByteArray saved = qgetenv("LC_ALL");
  const QString text = QStringLiteral("中文 a");
  qputenv("LC_ALL", "zh_CN.GB18030");
  const std::string gb = ToLocaleBytes(text);
  qputenv("LC_ALL", "zh_CN.UTF-8");
  const std::string utf8 = ToLocaleBytes(text);
  qputenv("LC_ALL", "de_DE");  // ISO-8859-1, as the C library has it
  const std::string latin = ToLocaleBytes(QStringLiteral("Ä"));
  // LC_ALL is restored before the comparisons, because a failing QCOMPARE returns at once.
  qputenv("LC_ALL", saved);
  QCOMPARE(QByteArray::fromStdString(latin), QByteArray("\xC4"));
  QCOMPARE(QByteArray::fromStdString(gb), QByteArray("\xD6\xD0\xCE\xC4 a"));
  QCOMPARE(QByteArray::fromStdString(utf8), text.toUtf8());
  // An empty string gives empty bytes, whatever the locale.
  QCOMPARE(ToLocaleBytes(QString()), std::string());
}

void WindowTest::closingMessage_data() {
  QTest::addColumn<int>("key");
  // 0 means the box is answered by clicking through AnswerBox; the other rows dismiss it with
  // their key.
  QTest::newRow("button") << 0;
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void WindowTest::closingMessage() {
  QFETCH(int, key);
  TForm1 form;
  ShowAt(form, QSize(601, 534));
  BoxSeen seen;
  {
    ModalScript script({key == 0 ? AnswerBox(&seen) : DismissBoxWithKey(key, &seen)});
    // Closing the form brings up the message, and the script answers it. close still returns true,
    // so no answer cancels the closing.
    QVERIFY(form.close());
    QTest::qWait(50);
    QVERIFY2(script.Clean(), qPrintable(script.Report()));
  }
  QVERIFY(!form.isVisible());
  QCOMPARE(seen.count, 1);
  QCOMPARE(seen.caption, QStringLiteral("信息"));
  QCOMPARE(seen.icon, QMessageBox::Information);
  QCOMPARE(seen.text, ClosingMessageText());
  QVERIFY(seen.text.startsWith(QStringLiteral("请关注微信公众号：")));
  QVERIFY(seen.text.endsWith(QStringLiteral(" 输入本软件名字索取最新版本下载地址")));
  // The fixed start and end texts are 9 and 18 characters long, 27 in all, so the text must hold
  // something between them.
  QVERIFY(seen.text.size() > 27 && !seen.text.contains(u'\n'));
  QCOMPARE(seen.buttons, QStringList{QStringLiteral("确定")});
  QCOMPARE(seen.default_button, QStringLiteral("确定"));
  // The only button is both the default and the escape button, so Return, Escape and a click all
  // close the box.
  QCOMPARE(seen.escape_button, QStringLiteral("确定"));
}

TOVRIN_APP_TEST_MAIN(WindowTest)
#include "window_test.moc"
