// Dropping a file or folder on a path edit replaces the edit's text with the
// dropped item's local path (a line edit would otherwise insert the URL).
#pragma once

#include <QObject>

class QLineEdit;

namespace tesspack::app {

class TPathDrop : public QObject {
public:
  // Folder: the edit names a folder, so a dropped folder gets a trailing
  // separator, as the folder dialog gives it.
  TPathDrop(QLineEdit& Edit, bool Folder);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QLineEdit& FEdit;
  bool FFolder;
};

} // namespace tesspack::app
