// folders.h - the program folder and the per-user data folders. Every folder is
// returned with a trailing "/".
#pragma once
#include <QString>

QString ProgramFolder();  // the folder of the running executable
// Where the service writes what it keeps beside its program (config.ini, the logs,
// the marker files, the test sound, the redial file, the SIP component's
// settings): the program folder when its user may write to it (a build), else the
// program's folder in the per-user data folder, $XDG_DATA_HOME/dialhost/ (an
// installed program, whose files are read-only). Created when missing.
QString DataFolder();
QString LocalAppData();   // $XDG_DATA_HOME, default ~/.local/share
QString RoamingAppData(); // $XDG_CONFIG_HOME, default ~/.config

// Opens a library of the program folder by its file name, bound at once and kept
// to itself; nullptr with the loader's message in error when it cannot.
void *OpenProgramLibrary(const char *name, QString &error);

// Without XDG_RUNTIME_DIR (no desktop session), sets it to $TMPDIR/runtime-UID
// (TMPDIR default /tmp), created owner-only, or taken when it exists and is the
// user's own; left unset when that folder belongs to someone else. Called at
// start, before anything reads the variable.
void ChooseRuntimeFolder();
