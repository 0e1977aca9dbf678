// folders.h - the program folder and the per-user data folders. Every folder is
// returned with a trailing "/".
#pragma once
#include <QString>

QString ProgramFolder();  // the folder of the running executable
QString LocalAppData();   // $XDG_DATA_HOME, default ~/.local/share
QString RoamingAppData(); // $XDG_CONFIG_HOME, default ~/.config
