; The Windows installer: both programs under Program Files, a Start-menu
; entry for the window, an uninstaller (also in Add or Remove Programs).
; makensis -DVERSION=x.y.z -DARCH=win32|win64 -DSTAGE=folder -DOUTFILE=setup.exe portbench.nsi
; The 64-bit installer is a 64-bit program itself, so that it runs where no
; 32-bit program does, and installs under the 64-bit Program Files.
!if "${ARCH}" == "win64"
  Target amd64-unicode
  Name "portbench ${VERSION} (64-bit)"
  InstallDir "$PROGRAMFILES64\portbench"
!else
  Target x86-unicode
  Name "portbench ${VERSION}"
  InstallDir "$PROGRAMFILES\portbench"
!endif
OutFile "${OUTFILE}"
InstallDirRegKey HKLM "Software\portbench" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

; The installer's own version resource, which Windows shows in its properties.
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "portbench"
VIAddVersionKey "FileDescription" "portbench installer (${ARCH})"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "See LICENSE"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\portbench"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; For every user of the machine, as an installer under Program Files is.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "portbench"
  SetOutPath "$INSTDIR"
  File "${STAGE}\portbench.exe"
  File "${STAGE}\portbench-cli.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\portbench"
  CreateShortcut "$SMPROGRAMS\portbench\portbench.lnk" "$INSTDIR\portbench.exe"
  CreateShortcut "$SMPROGRAMS\portbench\Uninstall portbench.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\portbench" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "portbench"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\portbench.exe"
  Delete "$INSTDIR\portbench-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\portbench\portbench.lnk"
  Delete "$SMPROGRAMS\portbench\Uninstall portbench.lnk"
  RMDir "$SMPROGRAMS\portbench"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\portbench"
SectionEnd
