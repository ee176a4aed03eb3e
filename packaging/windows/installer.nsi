; The Windows installer of Tesspack, made by scripts/package-windows with
; Debian's makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=<folder of the program's files>
;            -DOUTFILE=<setup.exe> -DICON=<tesspack.ico> installer.nsi
; Per user, without administrator rights: into %LOCALAPPDATA%\Programs\Tesspack,
; a Start-menu entry, an uninstaller registered for "Apps & features" under
; HKCU. No tesspack.ini beside the program, so the settings go to
; %LOCALAPPDATA%\Tesspack (the uninstaller leaves them, as the user's own).

; The 64-bit stub: the program is 64-bit only (and wine64 runs no 32-bit stub).
Target amd64-unicode
; zlib: several times faster to make and unpack than lzma, for a few MB more.
SetCompressor /SOLID zlib
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Tesspack"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesspack"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Tesspack"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "MIT License"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}\LICENSE.txt"

Section "Tesspack"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Tesspack"
  CreateShortCut "$SMPROGRAMS\Tesspack\Tesspack.lnk" "$INSTDIR\tesspack.exe" "" "$INSTDIR\tesspack.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tesspack.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tesspack\Tesspack.lnk"
  RMDir "$SMPROGRAMS\Tesspack"
  ; What the installer put there, and nothing else of the folder's.
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
