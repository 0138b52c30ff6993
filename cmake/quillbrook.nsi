; The Windows installer: the files of one flat install (STAGE), per user or
; per machine, with an uninstaller, an entry in the system's list of
; installed programs, the install folder on the user's PATH when chosen (by
; default for a per-user install) and, when the window is built, a
; Start-menu entry for it and a choice to start it on the last page.
; Built on Linux by scripts/package_windows.sh:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe -DICON=app.ico
;            -DURL=https://... quillbrook.nsi
; Silent use: setup.exe /S [/CurrentUser | /AllUsers] [/AddToPath=yes|no]
;                       [/D=folder]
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
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${APP} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP} installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

; The application's icon, not the builder's, on the installer and the
; uninstaller.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

; "1" once the command line or the user has chosen whether the install folder
; goes on PATH; until then the choice follows the install mode.
Var PathChosen

!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_PAGE_CUSTOMFUNCTION_PRE ComponentsPre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!if /FileExists "${STAGE}/quillbrook.exe"
  !define MUI_FINISHPAGE_RUN "$INSTDIR\quillbrook.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "$(StartApp)"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

LangString StartApp ${LANG_ENGLISH} "&Start ${APP}"
LangString StartApp ${LANG_JAPANESE} "${APP} を起動する(&S)"
LangString PathSection ${LANG_ENGLISH} "Add to PATH (quillbrook-cli in a console)"
LangString PathSection ${LANG_JAPANESE} "PATH に追加 (コンソールで quillbrook-cli)"
LangString PathLeft ${LANG_ENGLISH} "PATH left as it is: "
LangString PathLeft ${LANG_JAPANESE} "PATH は変更しません: "

Section "!${APP}" SecMain
  SectionIn RO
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
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
!if /FileExists "${STAGE}/quillbrook.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillbrook.exe"
!endif
  ; In KiB, as the list of installed programs reads it: every file installed,
  ; the uninstaller included.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "$(PathSection)" SecPath
  Call AddToUserPath
SectionEnd

; ---- PATH ----------------------------------------------------------------------
; The user's PATH (HKCU\Environment) gets the install folder as one more entry
; at its end, and the uninstaller takes exactly that entry out again, so the
; rest of the value, its type included, is as it was byte for byte. What was
; added is kept in the settings key: nothing the user put there is removed.

!macro UserPathFunctions un
; The type of the user's PATH in $R0 (0: there is none; 1 REG_SZ,
; 2 REG_EXPAND_SZ) and its size in bytes with the closing zero in $R1.
; RRF_NOEXPAND: the type as it is stored. HKEY_CURRENT_USER is the 32-bit
; 0x80000001 sign-extended, as Windows defines it for a 64-bit program.
Function ${un}UserPathType
  System::Call 'advapi32::RegGetValueW(p -2147483647, w "Environment", w "Path", i 0x1000FFFF, *i .R0, p 0, *i .R1) i .R2'
  ${If} $R2 <> 0
    StrCpy $R0 0
    StrCpy $R1 0
  ${EndIf}
FunctionEnd

; Writes $R2 as the user's PATH, of type $R0, and tells running programs.
Function ${un}WriteUserPath
  ${If} $R0 == 2
    WriteRegExpandStr HKCU "Environment" "Path" "$R2"
  ${Else}
    WriteRegStr HKCU "Environment" "Path" "$R2"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro UserPathFunctions ""
!insertmacro UserPathFunctions "un."

Function AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
Function un.AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

Function AddToUserPath
  Call UserPathType
  ${If} $R0 == 0
    WriteRegExpandStr HKCU "Environment" "Path" "$INSTDIR"
    WriteRegDWORD SHCTX "${SETTINGS_KEY}" "PathCreated" 1
  ${ElseIf} $R0 == 1
  ${OrIf} $R0 == 2
    ; A string here holds NSIS_MAX_STRLEN characters: a PATH that would not
    ; fit is left whole rather than cut.
    StrLen $R3 "$INSTDIR"
    IntOp $R4 $R1 / 2
    IntOp $R4 $R4 + $R3
    IntOp $R4 $R4 + 1
    ${If} $R4 > ${NSIS_MAX_STRLEN}
      DetailPrint "$(PathLeft)$R4 > ${NSIS_MAX_STRLEN}"
      Return
    ${EndIf}
    ReadRegStr $R2 HKCU "Environment" "Path"
    ; Already an entry of its own (Windows compares paths without case):
    ; nothing to add, and nothing to take away later.
    StrCpy $R5 ";$R2;"
    StrCpy $R6 ";$INSTDIR;"
    StrLen $R7 $R6
    StrLen $R8 $R5
    IntOp $R8 $R8 - $R7
    ${For} $R9 0 $R8
      StrCpy $R3 $R5 $R7 $R9
      ${If} $R3 == $R6
        DetailPrint "$(PathLeft)$INSTDIR"
        Return
      ${EndIf}
    ${Next}
    StrCpy $R2 "$R2;$INSTDIR"
    Call WriteUserPath
    WriteRegDWORD SHCTX "${SETTINGS_KEY}" "PathCreated" 0
  ${Else}
    DetailPrint "$(PathLeft)type $R0"
    Return
  ${EndIf}
  WriteRegStr SHCTX "${SETTINGS_KEY}" "PathEntry" "$INSTDIR"
  Call AnnounceEnvironment
FunctionEnd

; Takes the entry the installer added out of the user's PATH: the value it
; made, deleted whole; otherwise the last ";entry" that is a whole entry.
Function un.RemoveFromUserPath
  ClearErrors
  ReadRegStr $R5 SHCTX "${SETTINGS_KEY}" "PathEntry"
  ${If} ${Errors}
  ${OrIf} $R5 == ""
    Return
  ${EndIf}
  ReadRegDWORD $R6 SHCTX "${SETTINGS_KEY}" "PathCreated"
  Call un.UserPathType
  ${If} $R0 <> 1
  ${AndIf} $R0 <> 2
    Return
  ${EndIf}
  IntOp $R4 $R1 / 2
  ${If} $R4 >= ${NSIS_MAX_STRLEN}
    DetailPrint "$(PathLeft)$R4 > ${NSIS_MAX_STRLEN}"
    Return
  ${EndIf}
  ReadRegStr $R2 HKCU "Environment" "Path"
  ${If} $R6 == 1
  ${AndIf} $R2 S== $R5
    DeleteRegValue HKCU "Environment" "Path"
    Call un.AnnounceEnvironment
    Return
  ${EndIf}
  StrCpy $R7 ";$R5"
  StrLen $R8 $R7
  StrLen $R9 $R2
  IntOp $R3 $R9 - $R8
  ${DoWhile} $R3 >= 0
    StrCpy $R4 $R2 $R8 $R3
    ${If} $R4 S== $R7
      IntOp $R4 $R3 + $R8
      StrCpy $R1 $R2 1 $R4
      ${If} $R1 == ""
      ${OrIf} $R1 == ";"
        StrCpy $R1 $R2 $R3
        StrCpy $R4 $R2 "" $R4
        StrCpy $R2 "$R1$R4"
        Call un.WriteUserPath
        Call un.AnnounceEnvironment
        Return
      ${EndIf}
    ${EndIf}
    IntOp $R3 $R3 - 1
  ${Loop}
FunctionEnd

; The PATH choice follows the install mode until it is made: on for a
; per-user install, off for a per-machine one.
Function DefaultPathChoice
  ${If} $PathChosen != 1
    ${If} $MultiUser.InstallMode == "CurrentUser"
      !insertmacro SelectSection ${SecPath}
    ${Else}
      !insertmacro UnselectSection ${SecPath}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function ComponentsPre
  Call DefaultPathChoice
FunctionEnd

Function ComponentsLeave
  StrCpy $PathChosen 1
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${APP} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  !insertmacro MULTIUSER_INIT
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AddToPath=" $R1
  ${IfNot} ${Errors}
    StrCpy $PathChosen 1
    ${If} $R1 == "no"
      !insertmacro UnselectSection ${SecPath}
    ${Else}
      !insertmacro SelectSection ${SecPath}
    ${EndIf}
  ${EndIf}
  Call DefaultPathChoice
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "Uninstall"
  ; The registry and the shortcut first, the folder last: once the folder has
  ; gone, nothing of the install is left. The PATH entry before the settings
  ; key that says what it was.
  Call un.RemoveFromUserPath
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
