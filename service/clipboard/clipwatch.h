// clipwatch.h - the system clipboard as the number pickup watches it, and the
// menu of a picked number. The desktop side gives the real one (desktop.h);
// without a display nothing is watched.
#pragma once
#include <QString>

#include <functional>

// The menu's commands; 304 and 306 are separators.
enum ClipCommand { ClipNone = 0, ClipDial = 301, ClipSms = 302, ClipAdd = 303, ClipOff = 305, ClipCancel = 307 };

class ClipWatch {
public:
    virtual ~ClipWatch() = default;
    // Starts watching; the text on the clipboard now is the start text. Each
    // number picked from a later copy goes to picked.
    virtual void Start(std::function<void(const QString &number)> picked) = 0;
    virtual void Stop() = 0;
    // The menu of a picked number; ClipNone when it was closed without a choice
    // or replaced by a newer menu.
    virtual ClipCommand ShowMenu(const QString &number) = 0;
};
