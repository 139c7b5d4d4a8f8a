// Under a German locale the angle fields show a decimal comma; what the tool
// reads back from them, sends and logs must not change with it.
#include "tests/ui/gui_fixture.h"
#include "tests/ui/qtest_main.h"
#include "ui/regional_settings.h"

class CommaLocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (DecimalSeparator() != ',')
      QSKIP("needs LC_ALL=de_DE.UTF-8 (tools/install-deps.sh makes it)");
  }

  void fieldsShowACommaAndAreReadBackWhole() {
    GuiFixture f;
    f.WriteConfig("[azimuth]=12.5\n[aziref]=0.25\n[maxrange]=90\n");
    f.Open();
    QCOMPARE(f.Edit("Edit1")->text(), QStringLiteral("12,5"));
    QCOMPARE(f.Edit("Edit3")->text(), QStringLiteral("0,25"));
    QCOMPARE(f.LogLines().at(1), QString::fromUtf8("Current maximum range for both rotors: 90.0°"));
    QTest::mouseClick(f.Button("Button2"), Qt::LeftButton);
    QCOMPARE(f.serial.Written(), std::string("azi 12.25\r"));
    QCOMPARE(f.Label("Label8")->text(), QStringLiteral("Azimuth rotor:  12.25"));
  }

  void aTypedPointStillWorks() {
    GuiFixture f;
    f.Open();
    f.Edit("Edit2")->setText("30.5");
    f.Edit("Edit4")->setText("0,5");
    QTest::mouseClick(f.Button("Button4"), Qt::LeftButton);
    QCOMPARE(f.serial.Written(), std::string("ele 30.00\r"));
  }
};

CT_QTEST_MAIN(CommaLocaleTest)

#include "comma_locale_test.moc"
