// The log: its size hint shows a number of lines in its font, room for the
// horizontal scroll bar included, so the window's default size shows them.
#pragma once

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

namespace tesspack::app {

class TLogView : public QPlainTextEdit {
public:
  TLogView(int Lines, QWidget* Parent) : QPlainTextEdit(Parent), FLines(Lines) {}
  QSize sizeHint() const override {
    const int Text =
        fontMetrics().lineSpacing() * FLines + static_cast<int>(2 * document()->documentMargin());
    return QSize(QPlainTextEdit::sizeHint().width(),
                 Text + 2 * frameWidth() + horizontalScrollBar()->sizeHint().height());
  }

private:
  int FLines;
};

} // namespace tesspack::app
