#include "app/AboutBox.h"

#include <QFile>
#include <QImageReader>

#include "app/CommandLine.h"

// Outside any namespace, as Qt's resource initialisation wants it: the
// resources live in a static library, which the linker would drop unasked.
static void InitResources() {
  Q_INIT_RESOURCE(tesspack);
}

namespace tesspack::app {

std::string AboutText(const std::string& Caption) {
  return Caption + "\n\nVersion " + ProgramVersion() + "\n\nReleased under the MIT License.";
}

std::string LicenceText() {
  InitResources();
  QFile File(":/LICENSE");
  return File.open(QIODevice::ReadOnly) ? File.readAll().toStdString() : std::string();
}

QIcon ApplicationIcon() {
  InitResources();
  // A Qt without the SVG image plugin (the Windows build) gets the same
  // picture drawn ahead of time (scripts/make-windows-icon).
  if (QImageReader::supportedImageFormats().contains("svg"))
    return QIcon(":/icons/tesspack.svg");
  return QIcon(":/icons/tesspack.png");
}

} // namespace tesspack::app
