// clipmenu.h - the pop-up menu of a picked number, at the mouse pointer: one at a
// time, modal (the event loop runs while it is open).
#pragma once
#include <QPointer>
#include <QString>

class QMenu;

// The menu's commands; 304 and 306 are separators.
enum ClipCommand { ClipNone = 0, ClipDial = 301, ClipSms = 302, ClipAdd = 303, ClipOff = 305, ClipCancel = 307 };

class ClipMenu {
public:
    ~ClipMenu();
    // Shows the menu for number and returns the chosen command (ClipNone when it
    // was closed without a choice or replaced by a newer menu).
    ClipCommand Show(const QString &number);

private:
    QPointer<QMenu> menu;
};
