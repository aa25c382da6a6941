; The Windows installer: tessivo for the current user only, without administrator
; rights, in the user's own programs folder, with a Start-menu shortcut, an entry under
; Apps that uninstalls it, and a place in "Open with" for Markdown and text files (the
; default program of a file type stays the user's choice). tessivo carries no web engine
; and installs none: when
; the Microsoft Edge WebView2 Runtime is missing, the installer says so and offers
; Microsoft's download page.
;
; makensis -DVERSION=0.1.0 -DPROGRAM_DIR=<folder with tessivo.exe and WebView2Loader.dll>
;          -DICON=<icon.ico> -DOUTFILE=<setup.exe> tessivo.nsi

Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define IDENTIFIER "com.varnelt.tessivo"
!define PUBLISHER "varnelt"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Where the WebView2 Runtime's installers record its version, in the value "pv".
!define WEBVIEW2_CLIENT_KEY "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; "Open with": the program under Applications, with the types it opens, and a ProgID of its
; own in each type's OpenWithProgids, as Microsoft documents for a program that offers
; itself without taking a type over
; (https://learn.microsoft.com/windows/win32/shell/how-to-include-an-application-on-the-open-with-dialog-box).
!define CLASSES "Software\Classes"
!define APPLICATION_KEY "${CLASSES}\Applications\tessivo.exe"
!define PROGID "tessivo.document"
; Tells the shell that file associations changed (SHCNE_ASSOCCHANGED, SHCNF_IDLIST).
!define ASSOCIATIONS_CHANGED "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'"

Name "tessivo"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\tessivo"
; A new version goes where the last one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "tessivo ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "tessivo"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "tessivo ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tessivo.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the fallback; a Chinese Windows gets the Chinese pages.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString WebView2Missing ${LANG_ENGLISH} "tessivo needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nOpen Microsoft's download page for it now? tessivo is installed either way and starts once the runtime is there."
LangString WebView2Missing ${LANG_SIMPCHINESE} "tessivo 需要 Microsoft Edge WebView2 运行时，但这台电脑上还没有安装。$\r$\n$\r$\n现在打开微软的下载页面吗？无论如何 tessivo 都会安装，装好运行时后即可启动。"

; Leaves on the stack the installed WebView2 Runtime's version, or "" when there is none.
; The check Microsoft documents: a "pv" value that is neither empty nor 0.0.0.0, under
; the client key per machine (in the 32-bit registry view) or per user.
Function WebView2RuntimeVersion
  Push $0
  SetRegView 32
  ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT_KEY}" "pv"
  SetRegView 64
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT_KEY}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
  Exch $0
FunctionEnd

; The types offered: Markdown and plain text.
!macro ForEachType MACRO
  !insertmacro ${MACRO} ".md"
  !insertmacro ${MACRO} ".markdown"
  !insertmacro ${MACRO} ".txt"
!macroend

!macro OfferToOpen TYPE
  WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" "${TYPE}" ""
  WriteRegStr HKCU "${CLASSES}\${TYPE}\OpenWithProgids" "${PROGID}" ""
!macroend

; Takes tessivo out of the type's OpenWithProgids; the key, and the type's own key, go too
; when nothing else is left in them (another program's entries, or the user's default,
; stay as they are).
!macro NoLongerOfferToOpen TYPE
  DeleteRegValue HKCU "${CLASSES}\${TYPE}\OpenWithProgids" "${PROGID}"
  Push "${CLASSES}\${TYPE}\OpenWithProgids"
  Call un.DeleteKeyIfEmpty
  Push "${CLASSES}\${TYPE}"
  Call un.DeleteKeyIfEmpty
!macroend

; Deletes the key of HKCU named on the stack when it holds no value and no subkey.
Function un.DeleteKeyIfEmpty
  Exch $0
  Push $1
  ClearErrors
  EnumRegValue $1 HKCU $0 0
  ${If} ${Errors}
    ClearErrors
    EnumRegKey $1 HKCU $0 0
    ${If} $1 == ""
      DeleteRegKey HKCU $0
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  SetRegView 64
  Call WebView2RuntimeVersion
  Pop $0
  ${If} $0 == ""
    ; A silent install goes on without asking.
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2Missing)" /SD IDNO IDNO +2
      ExecShell "open" "${WEBVIEW2_DOWNLOAD_PAGE}"
  ${EndIf}
FunctionEnd

Section "tessivo"
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}/tessivo.exe"
  File "${PROGRAM_DIR}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\tessivo.lnk" "$INSTDIR\tessivo.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "tessivo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessivo.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; "Open with": a document named on the command line opens in a window of its own.
  WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "tessivo"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tessivo.exe" "%1"'
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "tessivo"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\tessivo.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\tessivo.exe" "%1"'
  !insertmacro ForEachType OfferToOpen
  ${ASSOCIATIONS_CHANGED}
SectionEnd

Function un.onInit
  SetShellVarContext current
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ; Only the files the installer put there: a folder the user chose may hold others.
  Delete "$INSTDIR\tessivo.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The user's programs folder too, when the installer made it and nothing else is in it.
  RMDir "$LOCALAPPDATA\Programs"
  Delete "$SMPROGRAMS\tessivo.lnk"
  ; The web view's profile: the engine's caches and settings, never a document (those
  ; leave as downloads). Microsoft's guidance is to remove it with the program.
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APPLICATION_KEY}"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  !insertmacro ForEachType NoLongerOfferToOpen
  ${ASSOCIATIONS_CHANGED}
SectionEnd
