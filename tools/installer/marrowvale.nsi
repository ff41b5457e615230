; The Windows installer of the shell, built with makensis from the packaged executable:
;   makensis -DEXE=<marrowvale.exe> -DLOADER=<WebView2Loader.dll> -DVERSION=<x.y.z>
;            -DOUTFILE=<setup.exe> marrowvale.nsi
; The web view runtime's loader goes beside the executable, which loads it from there.
; It installs for the current user (no elevation) and understands what the shell's
; updater passes it:
;   /S        quiet: no interface at all (NSIS itself)
;   /P        passive: progress only, no questions, closes when done
;   /UPDATE   update the existing installation in place (its folder, no questions)
;   /R        start the shell when done
;   /ARGS     everything after it is the command line of the started shell
;   /D=<dir>  the folder (NSIS itself; last on the command line)
; 64-bit, like the shell it carries.
Target amd64-unicode
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!ifndef EXE | VERSION | OUTFILE
  !error "define EXE, VERSION and OUTFILE"
!endif

!define PRODUCT "Marrowvale Online"
!define REGKEY "Software\${PRODUCT}"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${REGKEY}" "InstallDir"
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "CompanyName" "marrowvalegame"
VIAddVersionKey "LegalCopyright" "marrowvalegame"

Var Passive
Var Update
Var Relaunch
Var RelaunchArgs

Page directory SkipWhenDecided
Page instfiles

UninstPage uninstConfirm
UninstPage instfiles

; Splits the installer's parameters at the first " /ARGS": the switches before it, the
; shell's command line after it, passed on untouched (the updater has quoted it).
Function .onInit
  ${GetParameters} $0
  StrCpy $0 " $0"
  StrLen $1 $0
  StrCpy $2 0
  StrCpy $3 $0 ; switches
  StrCpy $RelaunchArgs ""
  ${DoWhile} $2 < $1
    StrCpy $4 $0 6 $2
    ${If} $4 == " /ARGS"
      IntOp $7 $2 + 6
      StrCpy $6 $0 1 $7
      ${If} $6 == ""
      ${OrIf} $6 == " "
        StrCpy $3 $0 $2
        IntOp $7 $7 + 1
        StrCpy $RelaunchArgs $0 "" $7
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $Relaunch 0
  ClearErrors
  ${GetOptionsS} $3 "/P" $4
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptionsS} $3 "/UPDATE" $4
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptionsS} $3 "/R" $4
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipWhenDecided
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  ; The shell that started an update may still be ending: retry a locked file a while.
  StrCpy $0 0
  retry:
  ClearErrors
  SetOverwrite try
  File "/oname=marrowvale.exe" "${EXE}"
  ${If} ${Errors}
    IntOp $0 $0 + 1
    ${If} $0 < 40
      Sleep 250
      Goto retry
    ${EndIf}
    Abort "Cannot replace $INSTDIR\marrowvale.exe"
  ${EndIf}
  ; The loader, held by that same shell until it has ended.
  StrCpy $0 0
  retry_loader:
  ClearErrors
  File "/oname=WebView2Loader.dll" "${LOADER}"
  ${If} ${Errors}
    IntOp $0 $0 + 1
    ${If} $0 < 40
      Sleep 250
      Goto retry_loader
    ${EndIf}
    Abort "Cannot replace $INSTDIR\WebView2Loader.dll"
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${REGKEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\marrowvale.exe"
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\marrowvale.exe" $RelaunchArgs'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\marrowvale.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTKEY}"
  DeleteRegKey HKCU "${REGKEY}"
SectionEnd
