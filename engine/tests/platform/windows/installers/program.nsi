; One test program's installer: the settings file given with -DCONF defines NAME (the display
; name), KEY (its Uninstall subkey), HIVE (HKCU or HKLM), LEVEL (user or admin), DIR (the install
; folder), SIZE_KB (the EstimatedSize written) and UNINSTALL_WAIT (milliseconds the uninstaller
; waits before it removes anything). The program is a few files; the uninstaller, like every NSIS
; uninstaller, copies itself to the temporary folder, starts the copy and ends at once.
Unicode true
Target amd64-unicode
!include "${CONF}"
Name "${NAME}"
OutFile "${OUT}"
SilentInstall silent
SilentUnInstall silent
RequestExecutionLevel ${LEVEL}
InstallDir "${DIR}"
SetCompressor /SOLID lzma

Section
  SetOutPath "$INSTDIR"
  File "/oname=program.exe" "${PAYLOAD}"
  File "/oname=resources.pak" "${PAYLOAD}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr ${HIVE} "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}" "DisplayName" "${NAME}"
  WriteRegStr ${HIVE} "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}" "Publisher" "Nube S.L."
  WriteRegStr ${HIVE} "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr ${HIVE} "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD ${HIVE} "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  Sleep ${UNINSTALL_WAIT}
  Delete "$INSTDIR\program.exe"
  Delete "$INSTDIR\resources.pak"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey ${HIVE} "Software\Microsoft\Windows\CurrentVersion\Uninstall\${KEY}"
SectionEnd
