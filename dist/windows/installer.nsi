; The Windows installer: installs the program for the current user, with no
; administrator rights, under %LOCALAPPDATA%\Programs\commissioning-tool; gives
; the user a folder of their own, %APPDATA%\commissioning-tool, with the sample
; params.cfg, where the Start-menu entry starts the tool; registers with Apps
; & features; uninstalls everything but the user's params.cfg.
;
; Built by tools/windows-installer.sh, which passes:
;   VERSION    the program's version, such as 0.4
;   PACKAGE    the Windows package folder (the unpacked zip)
;   FILES      a file of `File` lines for that folder, params.cfg left out
;   UNFILES    the matching `Delete` and `RMDir` lines
;   LICENSE    the licence text shown (GPL 3, CR LF line ends)
;   ICON       the window's icon, for the installer and the uninstaller
;   OUTFILE    the installer to write

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma

!define APP_NAME "DiSEqC commissioning tool"
!define APP_ID "commissioning-tool"
!define APP_EXE "commissioning-tool.exe"
!define PUBLISHER "Commissioning tool maintainers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The user's own folder: params.cfg, and where the tool starts.
!define USER_FOLDER "$APPDATA\${APP_ID}"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_ID}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GNU General Public License version 3"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "This installs ${APP_NAME} ${VERSION} for you alone; it needs no administrator rights.$\r$\n$\r$\nYour settings go into a folder of your own, ${USER_FOLDER}, where params.cfg is kept across updates and uninstalls. The Start menu has an entry that opens it.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "The program as a whole is licensed under the GNU General Public License version 3."
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartTool
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "${APP_NAME} will be removed from your computer. Your settings in ${USER_FOLDER} (params.cfg) are kept; delete that folder yourself if you no longer need them."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Section "${APP_NAME}" SecProgram
  SectionIn RO
  ; An installed version is removed first, by its own uninstaller run in
  ; place, so that no file of it is left behind, also when this install goes
  ; to another folder; the user's folder stays. Run in place, the uninstaller
  ; cannot remove itself.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" +5
  IfFileExists "$0\uninstall.exe" 0 +4
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"

  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The sample params.cfg, only where the user has none yet.
  SetOutPath "${USER_FOLDER}"
  SetOverwrite off
  File "/oname=params.cfg" "${PACKAGE}/params.cfg"
  SetOverwrite on

  ; The Start-menu entry starts the tool in the user's folder: the "Start in"
  ; folder of a shortcut is the output path when it is made.
  SetOutPath "${USER_FOLDER}"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0 \
    SW_SHOWNORMAL "" "Point the antenna mount through its controller board"
  CreateShortcut "$SMPROGRAMS\${APP_NAME} settings (params.cfg).lnk" "${USER_FOLDER}" "" \
    "$SYSDIR\shell32.dll" 3 SW_SHOWNORMAL "" "Open the folder with your params.cfg"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  SetOutPath "${USER_FOLDER}"
  CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "The program, its Start-menu entries and your settings folder."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "A shortcut on your desktop as well."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; From the finish page: started as the Start-menu entry starts it.
Function StartTool
  SetOutPath "${USER_FOLDER}"
  Exec '"$INSTDIR\${APP_EXE}"'
FunctionEnd

Section "Uninstall"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  Delete "$SMPROGRAMS\${APP_NAME} settings (params.cfg).lnk"
  Delete "$DESKTOP\${APP_NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DetailPrint "Your settings stay in ${USER_FOLDER}\params.cfg."
SectionEnd
