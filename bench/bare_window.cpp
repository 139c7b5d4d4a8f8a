// The reference for start-up time: an empty QWidget of the tool's outer size,
// shown with show(), nothing else. bench/startup.sh times it next to the tool.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bench bare window"));
  window.resize(788, 370);
  window.show();
  return QApplication::exec();
}
