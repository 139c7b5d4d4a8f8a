/*
 * Checks the main window's layout against fixed expectations: each listed control's class,
 * rectangle and first text, the window's title, geometry, fonts and timer, the icon's pixels, the
 * labels' stacking, the Sky button's free space, the log memo's settings and the tab order. The
 * window tests each build their own GuiFixture and open the window hidden; only the tab-order test
 * shows it, because focus moves need an active window. Labels get looser size checks since they
 * resize to their text.
 */
#include <QCheckBox>
#include <QFontInfo>
#include <QScrollBar>
#include <QTimer>

#include "tests/ui/gui_fixture.h"
#include "ui/icon.h"

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row's tag is the control's object name, which controls() looks up through currentDataTag,
  // so a tag that names no control aborts the run via qFatal.
  void controls_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const char* kind, int x, int y, int w, int h,
                        const QString& text) {
      QTest::newRow(name) << QString::fromLatin1(kind) << QRect(x, y, w, h) << text;
    };
    // The & marks the mnemonic letter; QAbstractButton::text returns it unchanged, so the expected
    // text keeps it.
    row("BitBtn1", "QPushButton", 259, 279, 86, 26, "E&xit");
    row("Label1", "QLabel", 144, 16, 49, 14, "PC-time");
    row("Label3", "QLabel", 8, 40, 49, 14, "Buffer:");
    row("Label9", "QLabel", 144, 40, 49, 14, "PC-date");
    row("Label7", "QLabel", 75, 0, 115, 12, "Kelvaran 12.09.22  V0.4");
    row("Memo1", "LogMemo", 369, 7, 384, 306, "Memo1");
    row("Button1", "QPushButton", 9, 278, 73, 27, "Version");
    row("Button3", "QPushButton", 89, 278, 73, 27, "help");
    row("Label5", "QLabel", 32, 72, 63, 14, QString::fromUtf8("Azimuth °"));
    row("Button2", "QPushButton", 24, 120, 121, 25, "Set azimuth");
    row("CheckBox1", "QCheckBox", 200, 88, 97, 17, "Reverse");
    row("Label6", "QLabel", 32, 176, 77, 14, QString::fromUtf8("Elevation °"));
    row("CheckBox2", "QCheckBox", 192, 200, 97, 17, "Reverse");
    row("Button4", "QPushButton", 32, 224, 105, 25, "Set elevation");
    row("Label8", "QLabel", 168, 128, 105, 14, "Azimuth rotor: ");
    row("Label10", "QLabel", 120, 72, 98, 14, QString::fromUtf8("AziReference °"));
    row("Label11", "QLabel", 128, 176, 98, 14, QString::fromUtf8("EleReference °"));
    row("Label12", "QLabel", 152, 232, 112, 14, "Elevation rotor:");
    row("Button5", "QPushButton", 168, 280, 81, 25, "Reload cfg");
    row("Button6", "QPushButton", 259, 150, 86, 25, QString::fromUtf8("Sky…"));
    // Edit1-4 and Label4 are rewritten before the window is first shown; their
    // positions are checked here, their texts by the start-up tests.
    row("Edit1", "QLineEdit", 24, 88, 73, 22, "0");
    row("Edit2", "QLineEdit", 24, 192, 73, 22, "0");
    row("Edit3", "QLineEdit", 112, 88, 73, 22, "0");
    row("Edit4", "QLineEdit", 112, 192, 73, 22, "0");
  }

  void controls() {
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    GuiFixture f;
    f.Open();
    QWidget* control = f.Control<QWidget>(QTest::currentDataTag());
    // The exact runtime class name is compared, so a control of a class derived from the listed
    // one fails.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    if (qobject_cast<QLabel*>(control) != nullptr) {
      // Labels size themselves to their text in the font at hand.
      QCOMPARE(control->pos(), geometry.topLeft());
      QCOMPARE(control->height(), geometry.height());
      QCOMPARE(control->width(), control->sizeHint().width());
      // The allowed deviation is an eighth of the listed width, rounded down: Label8 listed at 105
      // may measure 92 to 118 pixels.
      QVERIFY2(qAbs(control->width() - geometry.width()) <= geometry.width() / 8,
               qPrintable(QString::number(control->width())));
    } else {
      QCOMPARE(control->geometry(), geometry);
    }
    // QCheckBox is a QAbstractButton, so the button cast covers the checkboxes; for the memo its
    // first log line is compared.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) shown = edit->text();
    if (qobject_cast<LogMemo*>(control) != nullptr) shown = f.LogLines().first();
    QCOMPARE(shown, text);
  }

  void window() {
    GuiFixture f;
    TMainForm& form = f.Open();
    QCOMPARE(form.windowTitle(), QStringLiteral("DiSEqC commissioning tool"));
    QCOMPARE(form.pos(), QPoint(252, 259));
    QCOMPARE(form.size(), QSize(788, 370));  // no frame on this platform
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(f.Label("Label7")->font().pixelSize(), 9);
    const QString family = QFontInfo(form.font()).family();
    // Liberation Mono is accepted as the metric-compatible replacement where Courier New is not
    // installed.
    QVERIFY2(family == "Courier New" || family == "Liberation Mono", qPrintable(family));
    QVERIFY(!form.isVisible());

    auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer"));
    QVERIFY(timer != nullptr);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 600);
  }

  void icon() {
    // No fixture is needed; pixelColor takes x before y, so (28, 3) lies near the top right.
    const QImage image = IconImage();
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(image.colorCount() <= 16);
    QCOMPARE(image.pixelColor(0, 0), QColor(0, 255, 0));    // green square
    QCOMPARE(image.pixelColor(9, 22), QColor(0, 0, 255));   // disc, lower left
    QCOMPARE(image.pixelColor(28, 3), QColor(0, 0, 255));   // stem's top, upper right
    QCOMPARE(image.pixelColor(28, 28), QColor(0, 255, 0));  // lower right is background
    QCOMPARE(image.pixelColor(3, 3), QColor(0, 255, 0));    // upper left is background
  }

  void labelsAreOpaqueAndLaterOnesCoverEarlierOnes() {
    GuiFixture f;
    TMainForm& form = f.Open();
    // children() lists a widget's children in creation order and later siblings paint over earlier
    // ones by default, so this order is also the stacking order.
    const char* drawingOrder[] = {"Label1", "Label3", "Label4",  "Label9",  "Label7", "Label5",
                                  "Label6", "Label8", "Label10", "Label11", "Label12"};
    const QObjectList& children = form.children();
    qsizetype previous = -1;
    for (const char* name : drawingOrder) {
      QLabel* label = f.Label(name);
      // An auto-filled background paints the label's whole rectangle, so a later overlapping label
      // hides the earlier text instead of mixing with it.
      QVERIFY2(label->autoFillBackground(), name);
      // indexOf gives -1 for a label that is not a direct child of the window, which fails the
      // check below.
      const qsizetype index = children.indexOf(label);
      QVERIFY2(index > previous, name);
      previous = index;
    }
  }

  // "Sky…" sits in free space: it covers no other control, not even the rotor
  // labels with the longest angle they show in practice.
  void skyButtonCoversNothing() {
    GuiFixture f;
    f.Open();
    // Labels widen with their caption, so the widest practical captions are set before the overlap
    // check.
    SetCaption(f.Label("Label8"), QStringLiteral("Azimuth rotor: -1000000.00"));
    SetCaption(f.Label("Label12"), QStringLiteral("Elevation rotor: -1000000.00"));
    const QRect sky = f.Button("Button6")->geometry();
    // Only direct children count, so widgets inside the memo such as its scroll bars are not
    // compared; isWindow skips child top-level windows.
    for (QWidget* control : f.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (control->objectName() == QLatin1String("Button6") || control->isWindow()) continue;
      QVERIFY2(!control->geometry().intersects(sky), qPrintable(control->objectName()));
    }
    QVERIFY(QRect(QPoint(0, 0), f.form->size()).contains(sky));
  }

  void labelsFollowTheirText() {
    GuiFixture f;
    f.Open();
    QLabel* label = f.Label("Label4");
    // SetCaption resizes the label to its size hint at a fixed 14-pixel height, so the width
    // follows a long text up and a one-letter text down.
    SetCaption(label, QStringLiteral("A rather long link state text"));
    QCOMPARE(label->width(), label->sizeHint().width());
    QVERIFY(label->width() > 77);
    QCOMPARE(label->height(), 14);
    SetCaption(label, QStringLiteral("x"));
    QVERIFY(label->width() < 20);
  }

  void log() {
    GuiFixture f;
    f.Open();
    auto* memo = f.Control<LogMemo>("Memo1");
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->wrapMode(), LogMemo::WrapWord);
    QCOMPARE(memo->font().family(), f.form->font().family());
    QCOMPARE(memo->font().pixelSize(), 11);
    // Tab moves on to the next control instead of typing a tab.
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_Tab);
    QVERIFY(!memo->hasFocus());
    QVERIFY(!f.LogLines().join("").contains(QChar('\t')));
  }

  void exitButton() {
    GuiFixture f;
    f.Open();
    QPushButton* exit = f.Button("BitBtn1");
    QVERIFY(!exit->icon().isNull());
    QVERIFY(!exit->isDefault());
  }

  void tabOrderAndInitialFocus() {
    GuiFixture f;
    TMainForm& form = f.Open();
    form.show();
    // Focus moves only in an active window, so the test waits for activation before reading
    // focusWidget.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), f.Button("BitBtn1"));

    // Labels take no focus and are absent; one Tab is pressed per name, so the fourteenth press
    // must bring focus back to BitBtn1.
    const QStringList expected = {"BitBtn1", "Memo1",     "Button1", "Button3",   "Edit1",
                                  "Button2", "CheckBox1", "Edit2",   "CheckBox2", "Button4",
                                  "Edit3",   "Edit4",     "Button5", "Button6"};
    QStringList order;
    for (int i = 0; i < expected.size(); ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(order, expected);
    QCOMPARE(QApplication::focusWidget(), f.Button("BitBtn1"));  // and round again
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
