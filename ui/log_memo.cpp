#include "ui/log_memo.h"

#include <QAccessible>
#include <QEvent>
#include <QFontInfo>
#include <QScrollBar>

namespace {

constexpr int kTextMargin = 4;  // pixels left and right of the text, as a text edit has
constexpr int kTabWidth = 8;

}  // namespace

LogMemo::LogMemo(QWidget* parent) : QsciScintilla(parent) {
  setUtf8(true);
  setEolMode(EolUnix);
  setTabWidth(kTabWidth);
  setWrapMode(WrapWord);
  // Wrapping switches the editor to caching the layout of every line of the
  // document, which costs memory per line and time per append in proportion
  // to the length of the log. Only the lines on screen need a layout.
  SendScintilla(SCI_SETLAYOUTCACHE, SC_CACHE_PAGE);
  for (int margin = 0; margin < 5; ++margin) setMarginWidth(margin, 0);
  SendScintilla(SCI_SETMARGINLEFT, 0UL, static_cast<long>(kTextMargin));
  SendScintilla(SCI_SETMARGINRIGHT, 0UL, static_cast<long>(kTextMargin));
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The editor fixes the application's font on itself; the log takes its
  // window's, as every other control does.
  QWidget::setFont(QFont());
  ApplyFont();
  ApplyColours();
}

void LogMemo::setPlainText(const QString& text) {
  setText(text);
  SendScintilla(SCI_EMPTYUNDOBUFFER);
}

void LogMemo::appendPlainText(const QString& text) {
  const QScrollBar* bar = verticalScrollBar();
  const bool atEnd = bar->value() >= bar->maximum();
  const QString added = length() > 0 ? QLatin1Char('\n') + text : text;
  const QByteArray bytes = added.toUtf8();

  // Where the text goes, in characters, for screen readers. The editor's own
  // notice of an insertion counts the characters of the whole document every
  // time; its line index makes this a look-up.
  const int offset = QAccessible::isActive() ? characterCount() : -1;

  SendScintilla(SCI_SETUNDOCOLLECTION, 0UL);
  const long mask = SendScintilla(SCI_GETMODEVENTMASK);
  SendScintilla(SCI_SETMODEVENTMASK, 0UL);
  SendScintilla(SCI_APPENDTEXT, static_cast<uintptr_t>(bytes.size()), bytes.constData());
  SendScintilla(SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
  SendScintilla(SCI_EMPTYUNDOBUFFER);
  SendScintilla(SCI_SETUNDOCOLLECTION, 1UL);

  if (offset >= 0) {
    QAccessibleTextInsertEvent inserted(this, offset, added);
    QAccessible::updateAccessibility(&inserted);
  }
  if (atEnd) SendScintilla(SCI_SCROLLTOEND);
  emit textChanged();
}

int LogMemo::characterCount() {
  if (!lineIndex_) {
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF32);
    lineIndex_ = true;
  }
  const long lastLine = SendScintilla(SCI_GETLINECOUNT) - 1;
  const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, lastLine);
  return static_cast<int>(
      SendScintilla(SCI_INDEXPOSITIONFROMLINE, lastLine, SC_LINECHARACTERINDEX_UTF32) +
      SendScintilla(SCI_COUNTCHARACTERS, lineStart, SendScintilla(SCI_GETLENGTH)));
}

void LogMemo::changeEvent(QEvent* event) {
  QsciScintilla::changeEvent(event);
  if (event->type() == QEvent::FontChange) ApplyFont();
  if (event->type() == QEvent::PaletteChange) ApplyColours();
}

bool LogMemo::focusNextPrevChild(bool next) {
  return QWidget::focusNextPrevChild(next);
}

// The editor draws with the fonts of its styles, not with the widget's font:
// the widget's font (the window's) goes to the style all text uses. Styles
// take sizes in points only, and one family: the one the widget's font
// resolved to, not the first of its list.
void LogMemo::ApplyFont() {
  const QFont f = font();
  const QString family = QFontInfo(f).family();
  const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / logicalDpiY();
  for (const int style : {0, static_cast<int>(STYLE_DEFAULT)}) {
    SendScintilla(SCI_STYLESETFONT, static_cast<uintptr_t>(style), family.toLatin1().constData());
    SendScintilla(SCI_STYLESETSIZEFRACTIONAL, static_cast<unsigned long>(style),
                  static_cast<long>(points * static_cast<int>(SC_FONT_SIZE_MULTIPLIER) + 0.5));
    SendScintilla(SCI_STYLESETWEIGHT, static_cast<unsigned long>(style),
                  static_cast<long>(-f.weight()));
    SendScintilla(SCI_STYLESETITALIC, static_cast<unsigned long>(style), f.italic() ? 1L : 0L);
  }
}

// The colours of a plain text box, from the palette.
void LogMemo::ApplyColours() {
  const QPalette& p = palette();
  setPaper(p.color(QPalette::Base));
  setColor(p.color(QPalette::Text));
  setCaretForegroundColor(p.color(QPalette::Text));
  setSelectionBackgroundColor(p.color(QPalette::Highlight));
  setSelectionForegroundColor(p.color(QPalette::HighlightedText));
}
