// clipboardwatcher.h - cClipBoard: watches the system clipboard while enabled and
// raises OnShowMenu for a copied number (pickuprule.h); the menu's choices come
// back through its request methods as events.
//
// On X11 every copy by another program is reported, the same text twice
// included; an empty text (the owner of the clipboard exited) and the service's
// own copies are ignored.
#pragma once
#include "pickuprule.h"

#include <QObject>

class cClipBoard : public QObject {
    Q_OBJECT
public:
    // Starts watching; the text on the clipboard now is the start text, and goes
    // through the rule once as the first report.
    void Init();
    // Stops watching.
    void ShutDown();
    bool Enabled() const { return enabled; }

    void DialPhoneNumber(const QString &number) { emit OnDialRequested(number); }
    void SMSPhoneNumber(const QString &number) { emit OnSMSRequested(number); }
    void AddPhoneNumber(const QString &number) { emit OnAddToList(number); }
    void UnloadMenu() { emit OnUnloadMenu(); }

signals:
    void OnAddToList(const QString &phoneNumber);
    void OnDialRequested(const QString &phoneNumber);
    void OnSMSRequested(const QString &phoneNumber);
    void OnShowMenu(const QString &data);
    void OnUnloadMenu();

private:
    void ClipboardChanged();

    PickupRule rule;
    bool enabled = false;
    QMetaObject::Connection watching;
};
