// The settings file: read when the window is shown, written when it closes.
#include <memory>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>

#include "AppPaths.h"
#include "Common.h"
#include "Error.h"
#include "Form.Main.h"
#include "IniFile.h"
#include "Platform.h"

namespace {

const char* const Section = "Settings";

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}
std::string S(const QString& Text) {
  return Text.toStdString();
}

std::string ProgramFolder() {
  return IncludeTrailingPathDelimiter(
      S(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())));
}

} // namespace

void TFormMain::LoadSettings(const std::string& FileName) {
  // A file that cannot be read is reported, and the window still opens
  // with the defaults; saving reads the file first, so it fails again
  // rather than overwrite what could not be read.
  std::unique_ptr<TIniFile> Ini;
  std::string ReadError;
  try {
    Ini = std::make_unique<TIniFile>(FileName);
  } catch (const EError& E) {
    Ini = std::make_unique<TIniFile>();
    ReadError = E.Message();
  }

  const std::string Folder = ProgramFolder();
  const char Sep = Platform::PathDelim;
  EditBuildInputPath->setText(
      Q(Ini->ReadString(Section, "BuildInputPath", Folder + "build" + Sep + "input" + Sep)));
  EditBuildOutputFile->setText(
      Q(Ini->ReadString(Section, "BuildOutputFile", Folder + "build" + Sep + "output.bin")));
  EditExtractInputFile->setText(
      Q(Ini->ReadString(Section, "ExtractInputFile", Folder + "extract" + Sep + "input.bin")));
  EditExtractOutputPath->setText(
      Q(Ini->ReadString(Section, "ExtractOutputPath", Folder + "extract" + Sep + "output" + Sep)));
  // Its change handler fills the loader lists before the loader texts below.
  EditCubeProgPath->setText(Q(Ini->ReadString(Section, "CubeProgPath", DefaultCubeProgPath())));
  ComboBoxFileSystem->setEditText(Q(Ini->ReadString(Section, "FileSystem", "")));
  ComboBoxExternalLoader1->setEditText(
      Q(Ini->ReadString(Section, "ExternalLoader", "MX25U12835F_TESSERA")));
  ComboBoxExternalLoader2->setEditText(Q(Ini->ReadString(Section, "ExternalLoader2", "")));
  CheckBoxConvertElfToTqx->setChecked(Ini->ReadBool(Section, "ConvertElfToTqx", true));
  CheckBoxCompressTqx->setChecked(Ini->ReadBool(Section, "CompressTqx", true));
  const int ResetMode = Ini->ReadInteger(Section, "ResetMode", 0);
  // A mode outside the list selects nothing; the operations pass -1 on.
  ComboBoxResetMode->setCurrentIndex(
      ResetMode >= 0 && ResetMode < ComboBoxResetMode->count() ? ResetMode : -1);
  const QSize Current = NormalOuterSize();
  ApplyOuterSize(QSize(Ini->ReadInteger(Section, "FormWidth", Current.width()),
                       Ini->ReadInteger(Section, "FormHeight", Current.height())));

  if (!ReadError.empty())
    throw EError(ReadError);
}

void TFormMain::SaveSettings() {
  TIniFile Ini(FSettingsFileName);
  Ini.WriteString(Section, "BuildInputPath", S(EditBuildInputPath->text()));
  Ini.WriteString(Section, "BuildOutputFile", S(EditBuildOutputFile->text()));
  Ini.WriteString(Section, "ExtractOutputPath", S(EditExtractOutputPath->text()));
  Ini.WriteString(Section, "ExtractInputFile", S(EditExtractInputFile->text()));
  Ini.WriteString(Section, "CubeProgPath", S(EditCubeProgPath->text()));
  Ini.WriteString(Section, "FileSystem", S(ComboBoxFileSystem->currentText()));
  Ini.WriteString(Section, "ExternalLoader", S(ComboBoxExternalLoader1->currentText()));
  Ini.WriteString(Section, "ExternalLoader2", S(ComboBoxExternalLoader2->currentText()));
  Ini.WriteBool(Section, "ConvertElfToTqx", CheckBoxConvertElfToTqx->isChecked());
  Ini.WriteBool(Section, "CompressTqx", CheckBoxCompressTqx->isChecked());
  Ini.WriteInteger(Section, "ResetMode", GetResetMode());
  QSize Size = NormalOuterSize();
  // The frame never became known (no window manager, or no event told us):
  // a window left at the size it was given keeps the stored size, so that
  // it does not grow by the frame with every run.
  if (FPendingOuterSize.isValid() && windowState() == Qt::WindowNoState &&
      size() == FAppliedClientSize)
    Size = FPendingOuterSize;
  Ini.WriteInteger(Section, "FormWidth", Size.width());
  Ini.WriteInteger(Section, "FormHeight", Size.height());
  Ini.UpdateFile();
}

QSize TFormMain::NormalOuterSize() const {
  const QSize Frame = frameGeometry().size() - geometry().size();
  QRect Normal = geometry();
  if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
    if (normalGeometry().isValid() && !normalGeometry().isEmpty())
      Normal = normalGeometry();
  }
  return Normal.size() + Frame;
}

void TFormMain::ApplyOuterSize(QSize Outer) {
  // No larger than the desktop: a stray value must not make a window that
  // the system cannot show.
  QSize Largest(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (QScreen* Screen = screen())
    Largest = Screen->availableVirtualSize();
  Outer = Outer.expandedTo(QSize(0, 0)).boundedTo(Largest);
  const QSize Frame = frameGeometry().size() - geometry().size();
  // Qt keeps the window at or above its minimum size, so a smaller stored
  // size gives the smallest allowed one.
  resize((Outer - Frame).expandedTo(minimumSize()));
  FAppliedClientSize = size();
  FPendingOuterSize = Frame == QSize(0, 0) ? Outer.expandedTo(minimumSize()) : QSize();
}

void TFormMain::CompletePendingSize() {
  if (!FPendingOuterSize.isValid() || !isVisible())
    return;
  const QSize Frame = frameGeometry().size() - geometry().size();
  if (Frame == QSize(0, 0))
    return;
  const QSize Outer = FPendingOuterSize;
  FPendingOuterSize = QSize();
  if (windowState() == Qt::WindowNoState)
    resize((Outer - Frame).expandedTo(minimumSize()));
}
