// The one conversion between the core's text (UTF-8 in std::string) and
// Qt's.
#pragma once

#include <string>

#include <QString>

namespace tesspack::app {

inline QString QStr(const std::string& Text) {
  return QString::fromStdString(Text);
}

inline std::string StdStr(const QString& Text) {
  return Text.toStdString();
}

} // namespace tesspack::app
