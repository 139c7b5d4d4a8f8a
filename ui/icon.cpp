/*
 * Draws the application icon one pixel at a time. Each of the 32 x 32 pixels is tested at its
 * centre against a disc and against a thick segment from the disc's centre to the tip. It becomes
 * blue where either test holds and lime elsewhere, in an 8-bit indexed image. ApplicationIcon
 * wraps that image as an icon.
 */
#include "ui/icon.h"

#include <QPixmap>
#include <cmath>

namespace {

constexpr int kSize = 32;
// Indices into the standard 16-colour palette.
constexpr int kLime = 10;
constexpr int kBlue = 12;

QList<QRgb> SixteenColours() {
  return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
          qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
          qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
  // Clamping the projection to 0..1 measures to the segment, not the endless line.
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

}  // namespace

QImage IconImage() {
  QImage image(kSize, kSize, QImage::Format_Indexed8);
  image.setColorTable(SixteenColours());
  constexpr double discX = 9.5, discY = 22.5, discRadius = 7.0;
  constexpr double tipX = 29.5, tipY = 2.5;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const bool disc = std::hypot(px - discX, py - discY) <= discRadius;
      // The band is 2.2 pixels wide, 1.1 on each side of the stem.
      const bool stem = SegmentDistance(px, py, discX, discY, tipX, tipY) <= 1.1;
      image.setPixel(x, y, disc || stem ? kBlue : kLime);
    }
  }
  return image;
}

QIcon ApplicationIcon() {
  return QIcon(QPixmap::fromImage(IconImage()));
}
