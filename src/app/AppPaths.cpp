/*
 * Decides where the settings file and the first-start folders lie, and picks among candidate
 * folders on disk. LocateSettings prefers a settings file beside the program and otherwise uses
 * the user's configuration folder. Both functions return text paths, with the system's separators
 * where LocateSettings builds them.
 */
#include "app/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/QtText.h"
#include "app/UserSettings.h"
#include "common/Files.h"

namespace tesspack::app {

using namespace common;

namespace {

std::string NativeFolder(const QString& Folder) {
  return FolderText(StdStr(QDir::toNativeSeparators(QDir::cleanPath(Folder))));
}

} // namespace

std::string FirstExistingFolder(const std::vector<std::string>& Folders) {
  // The error-code overload does not throw, so a folder that cannot be checked counts as absent.
  std::error_code Error;
  for (const std::string& Folder : Folders)
    if (std::filesystem::is_directory(ToPath(Folder), Error))
      return Folder;
  // An empty list gives an empty string.
  return Folders.empty() ? std::string() : Folders.back();
}

TSettingsLocation LocateSettings(const std::string& ProgramFile) {
  const QFileInfo Program(QStr(ProgramFile));
  // completeBaseName drops only the last suffix: C:\T\tesspack.exe gives C:\T\tesspack.ini.
  const QString Beside = Program.absolutePath() + "/" + Program.completeBaseName() + ".ini";
  TSettingsLocation Location;
  if (QFileInfo(Beside).isFile()) {
    Location.FileName = StdStr(QDir::toNativeSeparators(Beside));
    Location.DefaultFolder = NativeFolder(Program.absolutePath());
    return Location;
  }
  const QString Config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  Location.FileName = StdStr(
      QDir::toNativeSeparators(Config + "/" + QStr(UserSettingsFolderName()) + "/tesspack.ini"));
  Location.DefaultFolder = NativeFolder(Documents + "/Tesspack");
  Location.InConfigFolder = true;
  return Location;
}

} // namespace tesspack::app
