/*
 * Lets a line edit take a dropped local file or folder as its whole text: drag enter and move are
 * accepted only when the first dropped URL is a local file, and a drop replaces the text with that
 * path in the system's separators.
 */
#include "app/PathDrop.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace tesspack::app {

namespace {

// The local path of the first dropped URL; empty when it is none.
QString DroppedPath(const QMimeData* Data) {
  if (!Data || !Data->hasUrls() || Data->urls().isEmpty())
    return QString();
  const QUrl Url = Data->urls().first();
  return Url.isLocalFile() ? Url.toLocalFile() : QString();
}

} // namespace

// The edit is the filter's parent, so the filter is deleted with the edit.
TPathDrop::TPathDrop(QLineEdit& Edit, bool Folder) : QObject(&Edit), FEdit(Edit), FFolder(Folder) {
  Edit.setAcceptDrops(true);
  Edit.installEventFilter(this);
}

bool TPathDrop::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != &FEdit)
    return false;
  switch (Event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto* Drag = static_cast<QDragMoveEvent*>(Event);
    if (DroppedPath(Drag->mimeData()).isEmpty())
      return false;
    Drag->acceptProposedAction();
    return true;
  }
  case QEvent::Drop: {
    auto* Drop = static_cast<QDropEvent*>(Event);
    QString Path = DroppedPath(Drop->mimeData());
    if (Path.isEmpty())
      return false;
    // The slash is added only for a folder edit and an existing directory; toNativeSeparators
    // below turns it into the system's separator.
    if (FFolder && QFileInfo(Path).isDir() && !Path.endsWith('/'))
      Path += '/';
    FEdit.setText(QDir::toNativeSeparators(Path));
    Drop->acceptProposedAction();
    return true;
  }
  default:
    return false;
  }
}

} // namespace tesspack::app
