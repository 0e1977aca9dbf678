// clipmenu.h - the pop-up menu of a picked number, at the mouse pointer: one at a
// time, modal (the event loop runs while it is open).
#pragma once
#include "clipwatch.h"

#include <QPointer>
#include <QString>

class QMenu;

class ClipMenu {
public:
    ~ClipMenu();
    // Shows the menu for number and returns the chosen command (ClipNone when it
    // was closed without a choice or replaced by a newer menu).
    ClipCommand Show(const QString &number);

private:
    QPointer<QMenu> menu;
};
