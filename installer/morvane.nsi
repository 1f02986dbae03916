; Morvane's per-user installer and uninstaller.
;
; One script, two targets: x86-unicode is the installer we ship (it runs on
; every Windows); amd64-unicode is the same installer as a 64-bit program, so
; the tests can run it under wine64. Both carry both DLLs and install the one
; that matches the installed Excel. Built by installer/CMakeLists.txt:
;   makensis -DTARGET=x86-unicode -DVERSION=1.2.3.4 -DDLL32=... -DDLL64=...
;            -DICON=... -DOUTFILE=... morvane.nsi
;
; Command line (besides NSIS's own /S and /D=dir):
;   /X86, /X64   install the 32-bit or 64-bit DLL whatever Excel is found
;   uninstall.exe /PURGE   also remove the user's schemes, settings and CSV files
; Exit codes: 0 done, 1 cancelled by the user, 2 stopped (Excel holds the DLL,
; a registry entry could not be written, conflicting switches). A stopped
; upgrade leaves the installed version as it was.

!ifndef TARGET | VERSION | DLL32 | DLL64 | ICON | OUTFILE
  !error "define TARGET, VERSION, DLL32, DLL64, ICON and OUTFILE"
!endif

Unicode true
Target ${TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
AllowSkipFiles off

!define PRODUCT "Morvane"
!define PUBLISHER "Morvane Software"
!define DLL "MVN_ADDIN.dll"
!define UNINSTALLER "uninstall.exe"
; The add-in's class, as the DLL registers it itself (CLSID_MVNAddIn,
; MVN_CLASS_NAME; the server ProgID is the DLL's base name + "." + the class
; name). installer_test loads the add-in through these entries.
!define CLSID "{EE8646B9-5DC3-4D07-86C4-B3EC5F4E8B80}"
!define PROGID "Morvane.Connect"
!define SERVER_PROGID "MVN_ADDIN.Morvane.Connect"
!define CLASS_DESCRIPTION "Morvane"

!define CLASSES "Software\Classes"
!define ADDIN_KEY "Software\Microsoft\Office\Excel\Addins\${PROGID}"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define EXCEL_APP_PATH "Software\Microsoft\Windows\CurrentVersion\App Paths\excel.exe"
; The add-in's own per-user key (language override).
!define PRODUCT_KEY "Software\Morvane"
; The file the add-in writes into the Data folder it creates (DATA_MARKER in
; src/store/uUtils.cpp): only a Data folder that holds it is the add-in's.
!define DATA_MARKER "morvane-data.txt"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\${PRODUCT}"
; An upgrade goes where the first install went.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"
; The uninstaller's components page: what to remove, not disk space.
SpaceTexts none

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "$(WelcomeText)"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_NODESC
!define MUI_COMPONENTSPAGE_TEXT_TOP "$(UnComponentsText)"
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString WelcomeText ${LANG_ENGLISH} "This installs ${PRODUCT} ${VERSION} for you alone: no administrator rights are needed.$\r$\n$\r$\nIf Excel is open, close it first.$\r$\n$\r$\nClick Install to begin."
LangString WelcomeText ${LANG_SIMPCHINESE} "将为当前用户安装 ${PRODUCT} ${VERSION}，无需管理员权限。$\r$\n$\r$\n如果 Excel 正在运行，请先将其关闭。$\r$\n$\r$\n单击“安装”开始。"
LangString FinishText ${LANG_ENGLISH} "${PRODUCT} is installed. Start Excel: its commands are on the ${PRODUCT} tab."
LangString FinishText ${LANG_SIMPCHINESE} "${PRODUCT} 已安装。启动 Excel，即可在 ${PRODUCT} 选项卡上使用其命令。"
LangString DllInUse ${LANG_ENGLISH} "Excel is using ${PRODUCT} ($INSTDIR\${DLL}).$\r$\n$\r$\nClose every Excel window, then click Retry."
LangString DllInUse ${LANG_SIMPCHINESE} "Excel 正在使用 ${PRODUCT}（$INSTDIR\${DLL}）。$\r$\n$\r$\n请关闭所有 Excel 窗口，然后单击“重试”。"
LangString StoppedInUse ${LANG_ENGLISH} "Stopped: Excel still holds ${DLL}. Nothing was changed."
LangString StoppedInUse ${LANG_SIMPCHINESE} "已停止：Excel 仍在占用 ${DLL}，未做任何更改。"
LangString RegistryFailed ${LANG_ENGLISH} "Could not write the registration of ${PRODUCT} for your account."
LangString RegistryFailed ${LANG_SIMPCHINESE} "无法为当前用户写入 ${PRODUCT} 的注册信息。"
LangString CannotKeepPrevious ${LANG_ENGLISH} "Could not keep a copy of the installed ${PRODUCT} to return to. Nothing was changed."
LangString CannotKeepPrevious ${LANG_SIMPCHINESE} "无法保留已安装的 ${PRODUCT} 的副本以便恢复，未做任何更改。"
LangString BothSwitches ${LANG_ENGLISH} "Give /X86 or /X64, not both."
LangString BothSwitches ${LANG_SIMPCHINESE} "请只指定 /X86 或 /X64 之一。"
LangString ChosenDll ${LANG_ENGLISH} "Installing the $0-bit add-in ($1)."
LangString ChosenDll ${LANG_SIMPCHINESE} "正在安装 $0 位加载项（$1）。"
LangString BySwitch ${LANG_ENGLISH} "chosen on the command line"
LangString BySwitch ${LANG_SIMPCHINESE} "由命令行指定"
LangString ByExcel ${LANG_ENGLISH} "for $2"
LangString ByExcel ${LANG_SIMPCHINESE} "匹配 $2"
LangString NoExcel ${LANG_ENGLISH} "Excel not found"
LangString NoExcel ${LANG_SIMPCHINESE} "未找到 Excel"
LangString AsInstalled ${LANG_ENGLISH} "Excel not found; as installed before"
LangString AsInstalled ${LANG_SIMPCHINESE} "未找到 Excel，与已安装的版本相同"
LangString UnAddIn ${LANG_ENGLISH} "${PRODUCT} add-in"
LangString UnAddIn ${LANG_SIMPCHINESE} "${PRODUCT} 加载项"
LangString UnUserFiles ${LANG_ENGLISH} "My schemes, settings and CSV files"
LangString UnUserFiles ${LANG_SIMPCHINESE} "我的方案、设置和 CSV 文件"
LangString UnComponentsText ${LANG_ENGLISH} "Your schemes, settings and CSV files stay in $INSTDIR unless you tick them."
LangString UnComponentsText ${LANG_SIMPCHINESE} "除非勾选，您的方案、设置和 CSV 文件将保留在 $INSTDIR 中。"

Var Bits        ; "32" or "64": the DLL to install
Var BitsReason  ; how it was chosen, for the details list
Var RegFailed   ; "1" once a registry write of the install failed
; What an earlier install left, to go back to when this one fails: the class
; registration's server and registry view, Excel's load behaviour (the user
; may have switched the add-in off), and the installed-programs entry's own
; values. Empty where there was none.
Var PrevServer
Var PrevView
Var PrevLoad
Var PrevVersion
Var PrevIcon
Var PrevLocation
Var PrevUninstall
Var PrevQuiet
Var PrevSize

; ---------------------------------------------------------------------------
; Finding Excel

; The machine type of a PE file: "32", "64" or "" when the file is missing or
; not a PE image of a kind Excel ships as.
; In: $R0 = path. Out: $R1. Uses $R2-$R5.
Function PeBits
  StrCpy $R1 ""
  ClearErrors
  FileOpen $R2 $R0 r
  ${If} ${Errors}
    Return
  ${EndIf}
  FileReadByte $R2 $R3
  FileReadByte $R2 $R4
  ${If} $R3 = 0x4D  ; "MZ"
  ${AndIf} $R4 = 0x5A
    ; e_lfanew: the header's offset, a 32-bit little-endian number at 0x3C.
    FileSeek $R2 0x3C SET
    FileReadByte $R2 $R3
    FileReadByte $R2 $R4
    IntOp $R4 $R4 << 8
    IntOp $R3 $R3 | $R4
    FileReadByte $R2 $R4
    IntOp $R4 $R4 << 16
    IntOp $R3 $R3 | $R4
    FileReadByte $R2 $R4
    IntOp $R4 $R4 << 24
    IntOp $R3 $R3 | $R4
    FileSeek $R2 $R3 SET
    ; "PE\0\0", then the machine type.
    FileReadByte $R2 $R4
    FileReadByte $R2 $R5
    ${If} $R4 = 0x50
    ${AndIf} $R5 = 0x45
      FileReadByte $R2 $R4
      FileReadByte $R2 $R5
      IntOp $R4 $R4 | $R5
      ${If} $R4 = 0
        FileReadByte $R2 $R4
        FileReadByte $R2 $R5
        IntOp $R5 $R5 << 8
        IntOp $R4 $R4 | $R5
        ${If} $R4 = 0x014C      ; i386
          StrCpy $R1 "32"
        ${ElseIf} $R4 = 0x8664  ; AMD64
          StrCpy $R1 "64"
        ${ElseIf} $R4 = 0xAA64  ; ARM64: its 64-bit Office loads x64 add-ins
          StrCpy $R1 "64"
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  FileClose $R2
FunctionEnd

; Excel's executable from one App Paths entry, and its bitness.
; In: $R0 = "HKCU" or "HKLM" (the registry view is already set).
; Out: $R0 = the executable, $R1 = "32"/"64", or "" when not found.
!macro ExcelFromAppPath ROOT
  ReadRegStr $R0 ${ROOT} "${EXCEL_APP_PATH}" ""
  ExpandEnvStrings $R0 $R0
  ; The default value may be quoted.
  StrCpy $R2 $R0 1
  ${If} $R2 == '"'
    StrCpy $R0 $R0 "" 1
    StrCpy $R2 $R0 "" -1
    ${If} $R2 == '"'
      StrCpy $R0 $R0 -1
    ${EndIf}
  ${EndIf}
  StrCpy $R1 ""
  ${If} $R0 != ""
    Call PeBits
  ${EndIf}
!macroend

; Out: $R0 = Excel's executable, $R1 = "32", "64" or "" when no Excel is found.
; The user's own entry first, then the machine's, each in both registry views.
Function FindExcel
  SetRegView 64
  !insertmacro ExcelFromAppPath HKCU
  ${If} $R1 == ""
    !insertmacro ExcelFromAppPath HKLM
  ${EndIf}
  ${If} $R1 == ""
    SetRegView 32
    !insertmacro ExcelFromAppPath HKCU
  ${EndIf}
  ${If} $R1 == ""
    !insertmacro ExcelFromAppPath HKLM
  ${EndIf}
  SetRegView default
FunctionEnd

; ---------------------------------------------------------------------------
; Shared by installer and uninstaller

; A DLL that Excel has loaded cannot be opened for writing. Asks the user to
; close Excel until the file is free; a silent run, or Cancel, stops with exit
; code 2 before anything is changed.
!macro EnsureDllFree UN
Function ${UN}EnsureDllFree
  IfFileExists "$INSTDIR\${DLL}" 0 free
  SetFileAttributes "$INSTDIR\${DLL}" NORMAL
retry:
  ClearErrors
  FileOpen $R0 "$INSTDIR\${DLL}" a
  IfErrors 0 opened
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(DllInUse)" /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Abort "$(StoppedInUse)"
opened:
  FileClose $R0
free:
FunctionEnd
!macroend
!insertmacro EnsureDllFree ""
!insertmacro EnsureDllFree "un."

; The class registration under the user's classes. The CLSID key lives in
; the registry view of the DLL's bitness (32-bit Office reads the 32-bit
; view), so removal covers both views.
!macro RemoveClassRegistration UN
Function ${UN}RemoveClassRegistration
  SetRegView 64
  DeleteRegKey HKCU "${CLASSES}\CLSID\${CLSID}"
  DeleteRegKey HKCU "${CLASSES}\${SERVER_PROGID}"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  SetRegView 32
  DeleteRegKey HKCU "${CLASSES}\CLSID\${CLSID}"
  DeleteRegKey HKCU "${CLASSES}\${SERVER_PROGID}"
  DeleteRegKey HKCU "${CLASSES}\${PROGID}"
  SetRegView default
FunctionEnd
!macroend
!insertmacro RemoveClassRegistration ""
!insertmacro RemoveClassRegistration "un."

; ---------------------------------------------------------------------------
; Installer

; The class registration, in the registry view already set.
!macro WriteClassRegistration SERVER
  WriteRegStr HKCU "${CLASSES}\CLSID\${CLSID}\InprocServer32" "" "${SERVER}"
  WriteRegStr HKCU "${CLASSES}\CLSID\${CLSID}\InprocServer32" "ThreadingModel" "Apartment"
  WriteRegStr HKCU "${CLASSES}\CLSID\${CLSID}" "" "${CLASS_DESCRIPTION}"
  WriteRegStr HKCU "${CLASSES}\CLSID\${CLSID}\ProgID" "" "${SERVER_PROGID}"
  WriteRegStr HKCU "${CLASSES}\${SERVER_PROGID}" "" "${CLASS_DESCRIPTION}"
  WriteRegStr HKCU "${CLASSES}\${SERVER_PROGID}\CLSID" "" "${CLSID}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "${CLASS_DESCRIPTION}"
  WriteRegStr HKCU "${CLASSES}\${PROGID}\CLSID" "" "${CLSID}"
!macroend

; Excel's entry for the add-in, in the registry view already set.
!macro WriteAddInEntry LOAD_BEHAVIOR
  WriteRegStr HKCU "${ADDIN_KEY}" "FriendlyName" "${PRODUCT}"
  WriteRegStr HKCU "${ADDIN_KEY}" "Description" "${PRODUCT}: batch replace of cell values from CSV mapping tables"
  WriteRegDWORD HKCU "${ADDIN_KEY}" "LoadBehavior" ${LOAD_BEHAVIOR}
!macroend

; A file of an earlier install that this one replaces, copied aside first so
; that a failed install can put it back. A copy that cannot be made stops
; the install before anything changed.
!macro KeepPreviousFile NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
  ${AndIfNot} ${FileExists} "$INSTDIR\${NAME}\*.*"
    ClearErrors
    CopyFiles /SILENT "$INSTDIR\${NAME}" "$PLUGINSDIR\previous"
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "$(CannotKeepPrevious)" /SD IDOK
      SetErrorLevel 2
      Abort "$(CannotKeepPrevious)"
    ${EndIf}
  ${EndIf}
!macroend

!macro RestorePreviousFile NAME
  ${If} ${FileExists} "$PLUGINSDIR\previous\${NAME}"
    Delete "$INSTDIR\${NAME}"
    CopyFiles /SILENT "$PLUGINSDIR\previous\${NAME}" "$INSTDIR"
  ${EndIf}
!macroend

; Reads what an earlier install registered, before anything is written. The
; class registration is looked for in both views: a 32-bit DLL's lives in
; the 32-bit one.
Function RememberPrevious
  SetRegView 64
  ReadRegStr $PrevServer HKCU "${CLASSES}\CLSID\${CLSID}\InprocServer32" ""
  StrCpy $PrevView 64
  ${If} $PrevServer == ""
    SetRegView 32
    ReadRegStr $PrevServer HKCU "${CLASSES}\CLSID\${CLSID}\InprocServer32" ""
    StrCpy $PrevView 32
  ${EndIf}
  ; Excel's entry is not redirected: either view reads it.
  ClearErrors
  ReadRegDWORD $PrevLoad HKCU "${ADDIN_KEY}" "LoadBehavior"
  ${If} ${Errors}
    StrCpy $PrevLoad ""
  ${EndIf}
  SetRegView default
  ReadRegStr $PrevVersion HKCU "${UNINST_KEY}" "DisplayVersion"
  ReadRegStr $PrevIcon HKCU "${UNINST_KEY}" "DisplayIcon"
  ReadRegStr $PrevLocation HKCU "${UNINST_KEY}" "InstallLocation"
  ReadRegStr $PrevUninstall HKCU "${UNINST_KEY}" "UninstallString"
  ReadRegStr $PrevQuiet HKCU "${UNINST_KEY}" "QuietUninstallString"
  ClearErrors
  ReadRegDWORD $PrevSize HKCU "${UNINST_KEY}" "EstimatedSize"
  ${If} ${Errors}
    StrCpy $PrevSize ""
  ${EndIf}
FunctionEnd

; After a failed install: what an earlier install had is put back as it
; was, so that Excel still loads it and the installed-programs entry still
; removes it; what it did not have is removed, so that no half-written
; registration stays.
Function RestorePrevious
  !insertmacro RestorePreviousFile "${DLL}"
  !insertmacro RestorePreviousFile "${UNINSTALLER}"

  Call RemoveClassRegistration
  ${If} $PrevView == 32
    SetRegView 32
  ${Else}
    SetRegView 64
  ${EndIf}
  ${If} $PrevServer != ""
    !insertmacro WriteClassRegistration $PrevServer
  ${EndIf}
  ${If} $PrevLoad != ""
    !insertmacro WriteAddInEntry $PrevLoad
  ${Else}
    SetRegView 64
    DeleteRegKey HKCU "${ADDIN_KEY}"
    SetRegView 32
    DeleteRegKey HKCU "${ADDIN_KEY}"
  ${EndIf}
  SetRegView default

  ${If} $PrevLocation != ""
    ; Only the values an install changes: the rest of the entry is the same
    ; for every version, or is not the installer's.
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" $PrevVersion
    WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" $PrevIcon
    WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" $PrevLocation
    WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" $PrevUninstall
    WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" $PrevQuiet
    ${If} $PrevSize != ""
      WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $PrevSize
    ${EndIf}
  ${Else}
    DeleteRegKey HKCU "${UNINST_KEY}"
  ${EndIf}
FunctionEnd

Function .onInit
  ${GetParameters} $R0
  StrCpy $Bits ""
  ClearErrors
  ${GetOptions} $R0 "/X86" $R1
  ${IfNot} ${Errors}
    StrCpy $Bits "32"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/X64" $R1
  ${IfNot} ${Errors}
    ${If} $Bits != ""
      MessageBox MB_OK|MB_ICONSTOP "$(BothSwitches)" /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    StrCpy $Bits "64"
  ${EndIf}
FunctionEnd

; A folder given with /D= that is neither empty nor ours is someone else's:
; the add-in goes into a folder of its own inside it, so that the
; uninstaller never treats the stranger's files as the add-in's. Ours: the
; default folder, the one the last install recorded, one that holds the DLL,
; or one whose Data folder the add-in made (an uninstall that kept the
; user's files leaves that).
Function ChooseFolder
  StrCmp $INSTDIR "$LOCALAPPDATA\${PRODUCT}" done
  ReadRegStr $R0 HKCU "${UNINST_KEY}" "InstallLocation"
  StrCmp $INSTDIR $R0 done
  IfFileExists "$INSTDIR\${DLL}" done
  IfFileExists "$INSTDIR\Data\${DATA_MARKER}" done
  ClearErrors
  FindFirst $R0 $R1 "$INSTDIR\*.*"
  ${DoUntil} ${Errors}
    ${If} $R1 != "."
    ${AndIf} $R1 != ".."
      FindClose $R0
      StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
      Goto done
    ${EndIf}
    FindNext $R0 $R1
  ${Loop}
  FindClose $R0
done:
FunctionEnd

; Picks the DLL: the switch, else the found Excel's bitness, else that of
; the DLL already installed (an upgrade keeps working for the Excel it served),
; else 32-bit.
Function ChooseBits
  ${If} $Bits != ""
    StrCpy $BitsReason "$(BySwitch)"
    Return
  ${EndIf}
  Call FindExcel
  ${If} $R1 != ""
    StrCpy $Bits $R1
    StrCpy $2 $R0
    StrCpy $BitsReason "$(ByExcel)"
    Return
  ${EndIf}
  StrCpy $R0 "$INSTDIR\${DLL}"
  Call PeBits
  ${If} $R1 != ""
    StrCpy $Bits $R1
    StrCpy $BitsReason "$(AsInstalled)"
  ${Else}
    StrCpy $Bits "32"
    StrCpy $BitsReason "$(NoExcel)"
  ${EndIf}
FunctionEnd

Section "-Install"
  Call ChooseFolder
  Call ChooseBits
  StrCpy $0 $Bits
  StrCpy $1 $BitsReason
  DetailPrint "$(ChosenDll)"

  ; Nothing changes until the old DLL can be replaced.
  Call EnsureDllFree
  Call RememberPrevious
  InitPluginsDir
  CreateDirectory "$PLUGINSDIR\previous"
  !insertmacro KeepPreviousFile "${DLL}"
  !insertmacro KeepPreviousFile "${UNINSTALLER}"

  SetOutPath "$INSTDIR"
  ${If} $Bits == "64"
    File "/oname=${DLL}" "${DLL64}"
  ${Else}
    File "/oname=${DLL}" "${DLL32}"
  ${EndIf}
  StrCpy $RegFailed ""
  ; Without its uninstaller the entry in the installed-programs list would
  ; remove nothing: a failure here fails the install like a registry write.
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ${If} ${Errors}
    StrCpy $RegFailed "1"
  ${EndIf}
  ; A switch between 32 and 64 bits leaves no registration in the other view.
  Call RemoveClassRegistration

  ClearErrors
  ${If} $Bits == "64"
    SetRegView 64
  ${Else}
    SetRegView 32
  ${EndIf}
  ; The same entries the DLL's own registration writes machine-wide.
  !insertmacro WriteClassRegistration "$INSTDIR\${DLL}"
  ; Excel's list of COM add-ins: 3 = load at start-up.
  !insertmacro WriteAddInEntry 3
  SetRegView default

  ; The user's installed-programs list.
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${DLL},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ; Taken now: GetSize clears the error flag.
  ${If} ${Errors}
    StrCpy $RegFailed "1"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/M=${DLL} /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0K /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  ClearErrors
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
  ${If} ${Errors}
    StrCpy $RegFailed "1"
  ${EndIf}

  ; A half-written registration would leave Excel with a broken add-in and
  ; the user with an entry that removes nothing: none of it stays, and an
  ; install this one was to upgrade is left as it was.
  ${If} $RegFailed == "1"
    Call RestorePrevious
    MessageBox MB_OK|MB_ICONSTOP "$(RegistryFailed)" /SD IDOK
    SetErrorLevel 2
    Abort "$(RegistryFailed)"
  ${EndIf}
SectionEnd

; ---------------------------------------------------------------------------
; Uninstaller

Section "un.$(UnAddIn)" UnSecAddIn
  SectionIn RO
  ; Nothing is removed while Excel holds the DLL.
  Call un.EnsureDllFree
  Delete "$INSTDIR\${DLL}"
  Call un.RemoveClassRegistration
  DeleteRegKey HKCU "${ADDIN_KEY}"
  DeleteRegKey HKCU "${UNINST_KEY}"
  ; The add-in's log and a downloaded update are not the user's files.
  Delete "$INSTDIR\trace.log"
  Delete "$INSTDIR\mvn_update_setup.exe"
  Delete "$INSTDIR\${UNINSTALLER}"
SectionEnd

; Only the files the add-in keeps here, by name: the folder may hold others,
; and a data folder chosen in the settings elsewhere is the user's own. The
; Data folder goes only when the add-in made it (it holds the marker): one
; that was there before is a stranger's.
Section /o "un.$(UnUserFiles)" UnSecUserFiles
  Delete "$INSTDIR\schemes.ini"
  Delete "$INSTDIR\settings.ini"
  ; Left by a save that was cut short.
  Delete "$INSTDIR\schemes.ini.*.tmp"
  Delete "$INSTDIR\settings.ini.*.tmp"
  Delete "$INSTDIR\app.ico"
  IfFileExists "$INSTDIR\Data\${DATA_MARKER}" 0 +2
    RMDir /r "$INSTDIR\Data"
  DeleteRegKey HKCU "${PRODUCT_KEY}"
SectionEnd

Section "-un.Folder"
  ; Only when empty: the user's files keep it.
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PURGE" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecUserFiles}
  ${EndIf}
FunctionEnd
