; An installer that only records the command line it was started with, next to itself
; ("<installer>.args", UTF-16), so a test can compare it with what the shell passed.
Unicode true
Target amd64-unicode
Name "Marrowvale Recorder"
OutFile "${OUT}"
RequestExecutionLevel user
SilentInstall silent

Section
  FileOpen $0 "$EXEPATH.args.part" w
  FileWriteUTF16LE $0 $CMDLINE
  FileClose $0
  ; Renamed once complete, so a reader never sees half a record.
  Rename "$EXEPATH.args.part" "$EXEPATH.args"
SectionEnd
