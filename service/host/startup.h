// startup.h - process-wide values fixed at start from the command line.
//
// Everything here is read-only once the main window has loaded, but for the
// values the command line only starts with: the log switches (the settings'
// "debug" key turns them on), the instance number (the settings' robot index in
// local softphone mode) and the device serial (the client's checkDevice and the
// window's device list choose another). Run-time state lives with the subsystem
// that owns it: the line and its calls in call control, configured values in the
// settings.
#pragma once
#include <QString>
#include <cstdint>

struct StartupSettings {
    // From the command line.
    QString showRequest;         // --c=
    int clientPort = 0;          // --p=
    int servicePort = 0;         // --l=
    QString deviceMac;           // --i= MAC part
    int instanceIndex = 0;       // --i= number part
    bool aiMode = false;         // --ai=
    int16_t comPort = 0;         // --com=
    bool aiKeepRecording = false;// --ac=
    bool verboseLog = false;     // --verbose= / --debug=
    bool asrTestMode = false;    // --asrtest=
    QString asrTestFile;         // a plain piece after --asrtest=
    int asrTestEngine = -1;      // --asrengine=: the test tool's engine choice at start (0, 1; below 0 the local option)
    bool ali20 = false;          // --ali20=
    bool sipLog = true;          // --logsip=
    bool sipReg = false;         // --sipreg=
    bool logFile = true;         // --logfile=
    QString savePath;            // --savepath=
    bool localDataInAppPath = false; // --local=
    QString deviceSerial;        // --sn=
    bool multiOpen = false;      // --mp=
    bool forceDial = false;      // --force_dial=
    QString sipUserOverride;     // --sa=

    // Fixed by start-up.
    QString baseFolder;          // program folder, or savePath; ends with "/"
    bool mainFormStarted = false;
};

// The one instance, read everywhere, written by start-up (and the few owners
// that the type's comments name).
StartupSettings &Startup();
