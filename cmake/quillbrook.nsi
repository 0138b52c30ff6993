; The Windows installer: the files of one flat install (STAGE), per user or
; per machine, with an uninstaller, an entry in the system's list of
; installed programs and, when the window is built, a Start-menu entry for it.
; Built on Linux by scripts/package_windows.sh:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe quillbrook.nsi
; Silent use: setup.exe /S [/CurrentUser | /AllUsers] [/D=folder]
;             Uninstall.exe /S
; A 64-bit installer: the program is 64-bit, and Wine here runs no 32-bit code.
Target amd64-unicode
SetCompressor /SOLID lzma

!define APP "Quillbrook"
!define SETTINGS_KEY "Software\Quillbrook"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillbrook"

; Per machine for an administrator unless /CurrentUser is given; per user
; otherwise. The uninstaller finds the mode it was installed in the registry.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APP}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!include MultiUser.nsh
!include MUI2.nsh
!include x64.nsh

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "MIT License"

!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${APP} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "${APP}"
  SetOutPath "$INSTDIR"
  File "${STAGE}/quillbrook-cli.exe"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/README.txt"
!if /FileExists "${STAGE}/quillbrook.exe"
  File "${STAGE}/quillbrook.exe"
  CreateShortCut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\quillbrook.exe" "" "$INSTDIR\quillbrook.exe" 0
!endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; SHCTX: HKLM per machine, HKCU per user, as MultiUser chose.
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallMode" "$MultiUser.InstallMode"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Quillbrook developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
!if /FileExists "${STAGE}/quillbrook.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillbrook.exe"
!endif
SectionEnd

Section "Uninstall"
  ; The registry and the shortcut first, the folder last: once the folder has
  ; gone, nothing of the install is left.
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  Delete "$SMPROGRAMS\${APP}.lnk"
  Delete "$INSTDIR\quillbrook-cli.exe"
  Delete "$INSTDIR\quillbrook.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  ; The window's own sample files, where a per-user install let it write them
  ; beside itself. The user's data folder and any other file stay.
  Delete "$INSTDIR\Test.txt"
  Delete "$INSTDIR\Test.out.txt"
  Delete "$INSTDIR\Practice.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
