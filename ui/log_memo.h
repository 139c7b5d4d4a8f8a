#pragma once

#include <Qsci/qsciscintilla.h>

#include <QString>

// The reply log: an editable multi-line memo that wraps at its width, with a
// vertical scroll bar only, to which the tool appends lines. It keeps every
// line for as long as the tool runs, so it is built on an editor component
// that holds a line in a few dozen bytes (a text document block costs several
// hundred) and appends in constant time however long the log has grown.
class LogMemo final : public QsciScintilla {
  Q_OBJECT
  Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText)

 public:
  explicit LogMemo(QWidget* parent = nullptr);

  QString toPlainText() const { return text(); }
  void setPlainText(const QString& text);

  // Adds `text` as a new line after the last; a '\n' inside it starts a
  // further line. What the tool appends leaves no undo step and, as in a plain
  // edit control, empties the undo history of what the operator typed. A view
  // at the end stays at the end.
  void appendPlainText(const QString& text);

  // Characters in the log, counted through the editor's line index rather than
  // over the whole text: what a screen reader is told an appended line's
  // position is.
  int characterCount();

 protected:
  void changeEvent(QEvent* event) override;
  // Tab and Shift+Tab move the focus on, as in the window's other controls.
  bool focusNextPrevChild(bool next) override;

 private:
  void ApplyFont();
  void ApplyColours();

  bool lineIndex_ = false;  // the editor keeps a character index of its lines
};
