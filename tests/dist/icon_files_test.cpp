// The installed icons against the window's own: the PNG written at build time
// and the hand-drawn SVG must show what IconImage() draws.

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "ui/icon.h"

namespace {

const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kLime = qRgb(0, 255, 0);
// A blend whose blue and green differ by no more than this has an edge
// through the middle of the rendered pixel: either colour is right.
constexpr int kNearEven = 64;

// Whether both colours occur among (x, y) and its eight neighbours.
bool NearBoundary(const QImage& image, int x, int y) {
  bool blue = false, lime = false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const QPoint p(x + dx, y + dy);
      if (!image.rect().contains(p)) continue;
      (image.pixel(p) == kBlue ? blue : lime) = true;
    }
  }
  return blue && lime;
}

}  // namespace

class IconFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void rasterIconsAreTheWindowIcon_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("installed PNG") << QStringLiteral(CT_ICON_PNG);
    // Written once by dist/icon_png.cpp: the Windows build cannot run it.
    QTest::newRow("Windows program's ICO") << QStringLiteral(CT_ICON_ICO);
  }

  void rasterIconsAreTheWindowIcon() {
    QFETCH(QString, file);
    QImage png(file);
    QVERIFY2(!png.isNull(), qPrintable(file));
    const QImage expected = IconImage().convertToFormat(QImage::Format_RGB32);
    png = png.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(png.size(), expected.size());
    for (int y = 0; y < png.height(); ++y) {
      for (int x = 0; x < png.width(); ++x) {
        if (png.pixel(x, y) != expected.pixel(x, y)) {
          QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
        }
      }
    }
  }

  // The window's icon colours a pixel by its centre. The SVG is rendered at
  // seven times the size, so that one rendered pixel sits on each icon pixel's
  // centre, a seventh of a pixel wide. Where it comes out in one of the two
  // colours, it must be that pixel's colour in the window's icon. Where an edge
  // crosses it, it comes out blended: then the window's icon must change colour
  // right there, and unless the edge runs through the middle (a near-even
  // blend), the larger share must be the window's icon's colour.
  void svgDrawsTheWindowIcon() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString rendered = dir.filePath(QStringLiteral("svg.png"));
    QProcess rsvg;
    constexpr int kScale = 7;  // odd: a rendered pixel centred on each icon pixel's centre
    const QString size = QString::number(32 * kScale);
    rsvg.start(QStringLiteral(CT_RSVG_CONVERT),
               {QStringLiteral("-w"), size, QStringLiteral("-h"), size, QStringLiteral(CT_ICON_SVG),
                QStringLiteral("-o"), rendered});
    QVERIFY(rsvg.waitForFinished(30000));
    QVERIFY2(rsvg.exitStatus() == QProcess::NormalExit && rsvg.exitCode() == 0,
             rsvg.readAllStandardError().constData());

    const QImage svg = QImage(rendered).convertToFormat(QImage::Format_RGB32);
    const QImage expected = IconImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(svg.size(), expected.size() * kScale);
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < expected.width(); ++x) {
        const QRgb got = svg.pixel(x * kScale + kScale / 2, y * kScale + kScale / 2);
        const QString where =
            QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(QColor(got).name(QColor::HexRgb));
        if (got == kBlue || got == kLime) {
          QVERIFY2(got == expected.pixel(x, y), qPrintable(where + QStringLiteral(", not ") +
                                                           QColor(expected.pixel(x, y)).name()));
        } else {
          QVERIFY2(NearBoundary(expected, x, y),
                   qPrintable(where + QStringLiteral(" off an edge")));
          const int lean = qBlue(got) - qGreen(got);
          if (std::abs(lean) > kNearEven) {
            QVERIFY2((lean > 0 ? kBlue : kLime) == expected.pixel(x, y),
                     qPrintable(where + QStringLiteral(", mostly the wrong colour")));
          }
        }
      }
    }
  }
};

QTEST_GUILESS_MAIN(IconFilesTest)
#include "icon_files_test.moc"
