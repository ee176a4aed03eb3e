// The window's size memory. The stored size is the inner size (frame
// excluded) of the window's normal state: X11 window managers tell the frame
// late, and not at all before the window is mapped, so an outer size could
// only be restored by guessing the frame; an inner size is restored exactly.
#pragma once

#include <QObject>
#include <QSize>

class QWidget;

namespace tesspack::app {

class TWindowGeometry : public QObject {
public:
  // Watches Window's events; owned by it.
  explicit TWindowGeometry(QWidget& Window);

  // Before the window is first shown: gives it Size, bounded by its smallest
  // allowed size and by the screen's available area, centres it there, and
  // maximises it when Maximized, once it has been shown at that size. The window's smallest allowed
  // size shrinks to the screen when the screen is smaller.
  void Restore(QSize Size, bool Maximized);
  // The inner size of the normal state, also while maximised or minimised.
  // While the window still has the size a smaller screen forced on it, the
  // size the user chose (the one restored) instead: it comes back on a
  // larger screen.
  QSize NormalSize() const;
  bool IsMaximized() const;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Once the window manager's frame is known: moves (and if need be
  // shrinks) the window so that the frame lies inside the available area.
  void KeepOnScreen();
  void MaximizeIfPending();
  // Remembers Chosen as the user's size when the window got a smaller one.
  void NoteForcedSize(QSize Chosen);

  QWidget& FWindow;
  QSize FNormal;
  // The size chosen before a screen forced FForced on the window; invalid
  // when nothing was forced.
  QSize FChosen;
  QSize FForced;
  QSize FRestored; // the size Restore was asked for
  bool FCheckPlacement = false;
  bool FMaximizePending = false;
};

} // namespace tesspack::app
