; The Windows installer of ZEL Connect: 64-bit, for the signed-in user alone (no
; administrator rights), into the user's own programs folder. It installs the executable,
; the web view's loader beside it and the resource folder; adds a Start-menu entry, the zel:
; link scheme and the uninstall entry; and writes the uninstaller.
;
; Modes:
;   (none)  the usual pages, ending with the choice to open the app;
;   /P      passive, for updates: the progress is shown, nothing is asked, and the app is
;           opened again at the end;
;   /S      silent: nothing is shown, and the app is opened again at the end.
; The updater starts the installer with /P and ends the app at once, so the installer first
; waits a little for the old executable to be free.
;
; makensis is given, with -D (cmake/windows_installer.cmake does this):
;   ZEL_VERSION    the version, three numbers (0.3.4)
;   ZEL_EXECUTABLE the program to install; it is installed as zel-connect.exe
;   ZEL_RESOURCES  the folder installed as resources\
;   ZEL_OUTFILE    the installer to write
; and optionally:
;   ZEL_LOADER     WebView2Loader.dll, installed beside the program
;   ZEL_ICON       the icon of the installer and the uninstaller

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef ZEL_VERSION | ZEL_EXECUTABLE | ZEL_RESOURCES | ZEL_OUTFILE
  !error "makensis needs -DZEL_VERSION, -DZEL_EXECUTABLE, -DZEL_RESOURCES and -DZEL_OUTFILE"
!endif

!define ZEL_PRODUCT "ZEL Connect"
!define ZEL_PUBLISHER "ZEL"
!define ZEL_IDENTIFIER "com.kestrovane.connect"
!define ZEL_PROGRAM "zel-connect.exe"
!define ZEL_UNINSTALLER "uninstall.exe"
!define ZEL_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${ZEL_IDENTIFIER}"
!define ZEL_SCHEME_KEY "Software\Classes\zel"
; The app's launch at login: a value named by the identifier, and the system's switch for it.
!define ZEL_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define ZEL_RUN_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
; Where the WebView2 runtime says it is installed: for the whole machine (a 64-bit system
; keeps it in the 32-bit view) or for this user alone.
!define ZEL_WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${ZEL_PRODUCT}"
OutFile "${ZEL_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${ZEL_PRODUCT}"
; An update goes where the installation it replaces is.
InstallDirRegKey HKCU "${ZEL_UNINSTALL_KEY}" "InstallLocation"
BrandingText "${ZEL_PRODUCT} ${ZEL_VERSION}"

VIProductVersion "${ZEL_VERSION}.0"
VIFileVersion "${ZEL_VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${ZEL_PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "Cài đặt ${ZEL_PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${ZEL_PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${ZEL_PUBLISHER}"
VIAddVersionKey /LANG=0 "ProductVersion" "${ZEL_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${ZEL_VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifdef ZEL_ICON
  !define MUI_ICON "${ZEL_ICON}"
  !define MUI_UNICON "${ZEL_ICON}"
!endif
!define MUI_ABORTWARNING

Var Passive

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipInPassiveMode
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipInPassiveMode
!define MUI_FINISHPAGE_RUN "$INSTDIR\${ZEL_PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Mở ${ZEL_PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Vietnamese"

; Waits until the installed program may be replaced or removed: a program that runs cannot
; be opened for writing. The updater has just told the app to end, so a short wait covers
; it; an app that someone still runs is named to the user, who may close it and try again.
; A silent or passive run asks nothing, so it gives up with exit code 2 and leaves the old
; files whole; the update is offered again later.
!macro ZEL_WAIT_FOR_PROGRAM un
  Function ${un}WaitForProgram
    Push $0
    Push $1
    StrCpy $1 0
    ${Do}
      ${IfNot} ${FileExists} "$INSTDIR\${ZEL_PROGRAM}"
        ${Break}
      ${EndIf}
      ClearErrors
      FileOpen $0 "$INSTDIR\${ZEL_PROGRAM}" a
      ${IfNot} ${Errors}
        FileClose $0
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      ${If} $1 = 1
        DetailPrint "Đang đợi ${ZEL_PRODUCT} thoát…"
      ${EndIf}
      ${If} $1 < 40
        Sleep 250
        ${Continue}
      ${EndIf}
      ${If} $Passive <> 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${ZEL_PRODUCT} đang chạy nên chưa thay được. Thoát ${ZEL_PRODUCT} (bấm chuột phải vào biểu tượng ở khay, chọn “Thoát ${ZEL_PRODUCT} (tắt cả ZEL Helper)”) rồi bấm Thử lại." /SD IDCANCEL IDRETRY retry
      ${EndIf}
      SetErrorLevel 2
      Quit
      retry:
      StrCpy $1 0
    ${Loop}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro ZEL_WAIT_FOR_PROGRAM ""
!insertmacro ZEL_WAIT_FOR_PROGRAM "un."

Function .onInit
  SetShellVarContext current
  StrCpy $Passive 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipInPassiveMode
  ${If} $Passive = 1
    Abort
  ${EndIf}
FunctionEnd

; The app shows its window in the WebView2 runtime, which Windows 11 and most Windows 10
; machines have. Without it the app still installs and tells the user at start; the
; installer says so once too, but only when someone is there to read it: an update must
; never stop on a question.
Function CheckWebView2Runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${ZEL_WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  ReadRegStr $0 HKCU "Software\${ZEL_WEBVIEW2_CLIENT}" "pv"
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    Return
  ${EndIf}
  DetailPrint "Máy chưa có WebView2 Runtime."
  ${If} $Passive = 0
    MessageBox MB_OK|MB_ICONINFORMATION "Máy chưa có WebView2 Runtime, nên ${ZEL_PRODUCT} chưa hiện được cửa sổ. Cài Microsoft Edge WebView2 Runtime (miễn phí, trên trang của Microsoft) rồi mở lại ${ZEL_PRODUCT}." /SD IDOK
  ${EndIf}
FunctionEnd

Section "${ZEL_PRODUCT}"
  Call WaitForProgram
  SetOverwrite on
  SetOutPath "$INSTDIR"
  File "/oname=${ZEL_PROGRAM}" "${ZEL_EXECUTABLE}"
!ifdef ZEL_LOADER
  File "/oname=WebView2Loader.dll" "${ZEL_LOADER}"
!endif
  ; The resource folder is replaced whole, so that nothing of an older version stays in it.
  RMDir /r "$INSTDIR\resources"
  SetOutPath "$INSTDIR\resources"
  File /r "${ZEL_RESOURCES}\*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${ZEL_UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${ZEL_PRODUCT}.lnk" "$INSTDIR\${ZEL_PROGRAM}" "" "$INSTDIR\${ZEL_PROGRAM}" 0

  ; zel: links open the app with the link as its one argument.
  WriteRegStr HKCU "${ZEL_SCHEME_KEY}" "" "URL:${ZEL_PRODUCT}"
  WriteRegStr HKCU "${ZEL_SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${ZEL_SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\${ZEL_PROGRAM}",0'
  WriteRegStr HKCU "${ZEL_SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\${ZEL_PROGRAM}" "%1"'

  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "DisplayName" "${ZEL_PRODUCT}"
  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "DisplayVersion" "${ZEL_VERSION}"
  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "Publisher" "${ZEL_PUBLISHER}"
  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${ZEL_PROGRAM}",0'
  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${ZEL_UNINSTALLER}"'
  WriteRegStr HKCU "${ZEL_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${ZEL_UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${ZEL_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${ZEL_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${ZEL_UNINSTALL_KEY}" "EstimatedSize" $0

  Call CheckWebView2Runtime
SectionEnd

; An update ends by opening the app again, as the update prompt promised; the usual run
; leaves that to the finish page's choice.
Function .onInstSuccess
  ${If} ${Silent}
  ${OrIf} $Passive = 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${ZEL_PROGRAM}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Only what the installer put there is removed, and the app's own launch at login, which
; would otherwise start a program that is gone at every login; the user's data (in the
; roaming application data folder) stays.
Section "Uninstall"
  Call un.WaitForProgram
  ; The login entry is removed only when it starts this installation's program, which its
  ; command line names first, in quotes (compared without regard to case, as Windows does).
  ReadRegStr $0 HKCU "${ZEL_RUN_KEY}" "${ZEL_IDENTIFIER}"
  StrCpy $1 '"$INSTDIR\${ZEL_PROGRAM}"'
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $0 != ""
  ${AndIf} $3 == $1
    DeleteRegValue HKCU "${ZEL_RUN_KEY}" "${ZEL_IDENTIFIER}"
    DeleteRegValue HKCU "${ZEL_RUN_APPROVED_KEY}" "${ZEL_IDENTIFIER}"
  ${EndIf}
  Delete "$SMPROGRAMS\${ZEL_PRODUCT}.lnk"
  DeleteRegKey HKCU "${ZEL_SCHEME_KEY}"
  DeleteRegKey HKCU "${ZEL_UNINSTALL_KEY}"
  Delete "$INSTDIR\${ZEL_PROGRAM}"
  Delete "$INSTDIR\WebView2Loader.dll"
  RMDir /r "$INSTDIR\resources"
  Delete "$INSTDIR\${ZEL_UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
