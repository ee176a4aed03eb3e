// The one conversion between the core's text (UTF-8 in std::string) and
// Qt's, and between a field's text and the core's paths.
#pragma once

#include <filesystem>
#include <string>

#include <QString>

#include "common/Files.h"

namespace tesspack::app {

inline QString QStr(const std::string& Text) {
  return QString::fromStdString(Text);
}

inline std::string StdStr(const QString& Text) {
  return Text.toStdString();
}

inline std::filesystem::path QPath(const QString& Text) {
  return common::ToPath(StdStr(Text));
}

inline QString QStr(const std::filesystem::path& Path) {
  return QStr(common::FromPath(Path));
}

// A folder's text with one separator at its end (the system's, unless the
// text ends in "/" already), as a folder field shows it.
inline std::string FolderText(const std::string& Folder) {
  return common::FromPath(common::ToPath(Folder) / std::filesystem::path());
}

} // namespace tesspack::app
