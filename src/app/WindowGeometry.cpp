#include "app/WindowGeometry.h"

#include <algorithm>

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

namespace tesspack::app {

namespace {

constexpr Qt::WindowStates Enlarged = Qt::WindowMaximized | Qt::WindowFullScreen;

QRect AvailableArea(const QWidget& Window) {
  const QScreen* Screen = Window.screen();
  return Screen ? Screen->availableGeometry() : QRect();
}

// The frame's margins when the window manager has told them and they make
// sense; none otherwise.
bool KnownFrame(const QWidget& Window, QMargins& Frame) {
  const QRect Outer = Window.frameGeometry(), Inner = Window.geometry();
  Frame = QMargins(Inner.left() - Outer.left(), Inner.top() - Outer.top(),
                   Outer.right() - Inner.right(), Outer.bottom() - Inner.bottom());
  const bool Sane = Frame.left() >= 0 && Frame.top() >= 0 && Frame.right() >= 0 &&
                    Frame.bottom() >= 0 && Frame.left() + Frame.right() < Inner.width() &&
                    Frame.top() + Frame.bottom() < Inner.height();
  return Sane && !Frame.isNull();
}

bool FillsAvailableArea(const QWidget& Window) {
  const QSize Area = AvailableArea(Window).size();
  const QSize Outer = Window.frameGeometry().size().expandedTo(Window.size());
  return Area.isValid() && Outer.width() >= Area.width() && Outer.height() >= Area.height();
}

} // namespace

TWindowGeometry::TWindowGeometry(QWidget& Window) : QObject(&Window), FWindow(Window) {
  FNormal = Window.size();
  Window.installEventFilter(this);
}

void TWindowGeometry::Restore(QSize Size, bool Maximized) {
  const QRect Area = AvailableArea(FWindow);
  if (Area.isValid())
    FWindow.setMinimumSize(FWindow.minimumSize().boundedTo(Area.size()));
  Size = Size.expandedTo(FWindow.minimumSize());
  const QSize Chosen = Size;
  if (Area.isValid())
    Size = Size.boundedTo(Area.size());
  FWindow.setWindowState(FWindow.windowState() & ~Enlarged);
  FWindow.resize(Size);
  FNormal = FWindow.size();
  FChosen = QSize();
  FRestored = Chosen;
  NoteForcedSize(Chosen);
  if (Area.isValid()) {
    // The frame is unknown yet: the inner rectangle is centred, and the
    // placement is checked again once the frame is known.
    QPoint TopLeft = Area.center() - QPoint(Size.width() / 2, Size.height() / 2);
    TopLeft.setX(std::max(TopLeft.x(), Area.left()));
    TopLeft.setY(std::max(TopLeft.y(), Area.top()));
    FWindow.move(TopLeft);
    FCheckPlacement = true;
  }
  // Maximised only once the window is shown at its normal size: a window
  // manager that first sees the window maximised knows no other size to
  // give back when the user restores it.
  FMaximizePending = Maximized;
  if (Maximized && FWindow.isVisible())
    QTimer::singleShot(0, this, [this] { MaximizeIfPending(); });
}

void TWindowGeometry::MaximizeIfPending() {
  if (!FMaximizePending)
    return;
  FMaximizePending = false;
  FWindow.setWindowState(FWindow.windowState() | Qt::WindowMaximized);
}

void TWindowGeometry::NoteForcedSize(QSize Chosen) {
  // Beyond any screen there is: a damaged value, not a choice.
  const int Largest = 16384;
  if (Chosen.width() > Largest || Chosen.height() > Largest || FNormal == Chosen)
    return;
  if (!FChosen.isValid())
    FChosen = Chosen;
  FForced = FNormal;
}

QSize TWindowGeometry::NormalSize() const {
  return FChosen.isValid() && FNormal == FForced ? FChosen : FNormal;
}

bool TWindowGeometry::IsMaximized() const {
  return FMaximizePending || (FWindow.windowState() & Qt::WindowMaximized);
}

bool TWindowGeometry::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != &FWindow)
    return false;
  switch (Event->type()) {
  case QEvent::Resize:
    // A size that fills the whole available area is taken for a maximised
    // one whose state has not arrived yet: window managers send the two in
    // either order.
    if (!(FWindow.windowState() & (Enlarged | Qt::WindowMinimized)) && !FillsAvailableArea(FWindow))
      FNormal = FWindow.size();
    [[fallthrough]];
  case QEvent::Show:
    // Sent before the window is mapped; the timer fires after.
    if (FMaximizePending)
      QTimer::singleShot(0, this, [this] { MaximizeIfPending(); });
    [[fallthrough]];
  case QEvent::Move:
  case QEvent::ActivationChange:
    if (FCheckPlacement)
      KeepOnScreen();
    break;
  case QEvent::WindowStateChange:
    // Back to normal: the normal size, whatever the window manager
    // remembered (it may never have seen it, when the window opened
    // maximised).
    if (!(FWindow.windowState() & (Enlarged | Qt::WindowMinimized)) &&
        (static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Enlarged) &&
        FWindow.size() != FNormal)
      FWindow.resize(FNormal);
    break;
  default:
    break;
  }
  return false;
}

void TWindowGeometry::KeepOnScreen() {
  QMargins Frame;
  if (!FWindow.isVisible() || (FWindow.windowState() & (Enlarged | Qt::WindowMinimized)) ||
      !KnownFrame(FWindow, Frame))
    return;
  FCheckPlacement = false;
  const QRect Area = AvailableArea(FWindow);
  if (!Area.isValid())
    return;
  const QSize Room = Area.size().shrunkBy(Frame);
  if (FWindow.width() > Room.width() || FWindow.height() > Room.height()) {
    const QSize Chosen = FRestored.isValid() ? FRestored : FNormal;
    FWindow.setMinimumSize(FWindow.minimumSize().boundedTo(Room));
    FWindow.resize(FWindow.size().boundedTo(Room));
    FNormal = FWindow.size();
    NoteForcedSize(Chosen);
  }
  QRect Outer = FWindow.frameGeometry();
  // Left and top win when the frame is wider or taller than the area.
  Outer.moveLeft(std::max(Area.left(), std::min(Outer.left(), Area.right() + 1 - Outer.width())));
  Outer.moveTop(std::max(Area.top(), std::min(Outer.top(), Area.bottom() + 1 - Outer.height())));
  if (Outer.topLeft() != FWindow.frameGeometry().topLeft())
    FWindow.move(Outer.topLeft());
}

} // namespace tesspack::app
