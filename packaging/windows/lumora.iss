; Inno Setup script of the Windows installer (Inno Setup 6). It cannot be compiled on the
; Linux machines this project is built on; it is kept plain so that a Windows build can use it
; as it is:
;
;   cmake --build build --config Release
;   mkdir deploy
;   copy build\app\lumora.exe build\app\lumora_http.dll deploy\
;   copy <QCoro and QtKeychain DLLs: qcoro6core.dll, qcoro6network.dll, qt6keychain.dll> deploy\
;   windeployqt --release --no-translations deploy\lumora.exe deploy\lumora_http.dll
;   iscc /DAppVersion=0.1.0 /DDeployDir=deploy packaging\windows\lumora.iss
;
; The icon font and the translation tables are compiled into lumora.exe as Qt resources, so
; they travel with it. The program updates itself by running the new installer with
; /SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS: the running program is closed
; through the Restart Manager, the files are replaced and the new version is started again.

#ifndef AppVersion
  #define AppVersion "0.1.0"
#endif
#ifndef DeployDir
  #define DeployDir "..\..\deploy"
#endif

[Setup]
AppId={{6F2B7C1E-4B8A-4E36-9A0D-5C3E2F1A7B90}
AppName=Lumora
AppVersion={#AppVersion}
AppVerName=Lumora {#AppVersion}
AppPublisher=Lumora
VersionInfoVersion={#AppVersion}
; Per user, so that a silent update needs no administrator's consent.
PrivilegesRequired=lowest
DefaultDirName={autopf}\Lumora
DefaultGroupName=Lumora
DisableProgramGroupPage=yes
UninstallDisplayIcon={app}\lumora.exe
OutputDir=output
OutputBaseFilename=Lumora-Setup-{#AppVersion}
Compression=lzma2
SolidCompression=yes
ArchitecturesAllowed=x64
ArchitecturesInstallIn64BitMode=x64
WizardStyle=modern
; What /CLOSEAPPLICATIONS acts on: the program and its libraries.
CloseApplications=yes
CloseApplicationsFilter=*.exe,*.dll
RestartApplications=no

[Languages]
Name: "ro"; MessagesFile: "compiler:Languages\Romanian.isl"
Name: "en"; MessagesFile: "compiler:Default.isl"

[Tasks]
Name: "desktopicon"; Description: "{cm:CreateDesktopIcon}"; GroupDescription: "{cm:AdditionalIcons}"; Flags: unchecked

[Files]
; The program, its network module and Qt's runtime as windeployqt laid it out (platforms\,
; sqldrivers\, styles\, tls\, imageformats\ and the DLLs beside the program).
Source: "{#DeployDir}\*"; DestDir: "{app}"; Flags: ignoreversion recursesubdirs createallsubdirs

[Icons]
Name: "{group}\Lumora"; Filename: "{app}\lumora.exe"
Name: "{group}\{cm:UninstallProgram,Lumora}"; Filename: "{uninstallexe}"
Name: "{autodesktop}\Lumora"; Filename: "{app}\lumora.exe"; Tasks: desktopicon

[Run]
; Also after a silent update: the program opens again by itself.
Filename: "{app}\lumora.exe"; Description: "{cm:LaunchProgram,Lumora}"; Flags: nowait postinstall
