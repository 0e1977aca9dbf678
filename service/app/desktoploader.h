// desktoploader.h - the desktop side the service runs with (desktop.h).
#pragma once
#include "desktop.h"

#include <memory>

// Whether the widgets are needed: the test tool runs, or windows and the
// clipboard reach a display (a display is named and Qt's platform is not the
// offscreen one).
bool DesktopWanted(bool testTool, const char *display, const char *waylandDisplay, const char *platform);

// The widgets module when wanted and it loads (a failure is written to stderr);
// else a side that shows nothing: a core application, no window, no clipboard
// watch, the message box's text in the log.
std::unique_ptr<Desktop> OpenDesktop(bool wanted);
