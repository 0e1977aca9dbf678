// clipboardwatcher.h - cClipBoard: watches the system clipboard while enabled and
// raises OnShowMenu for a copied number (pickuprule.h).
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

signals:
    void OnShowMenu(const QString &data);

private:
    void ClipboardChanged();

    PickupRule rule;
    bool enabled = false;
    QMetaObject::Connection watching;
};
