// clipboardwatcher.h - cClipBoard: watches the system clipboard while enabled and
// raises OnShowMenu for a copied number (pickuprule.h).
//
// On X11 every copy by another program is reported, the same text twice
// included; an empty text (the owner of the clipboard exited) and the service's
// own copies are ignored.
//
// The X server tells of a copy in an event that may still wait in the queue when
// the watch starts, after the copy's text was read as the start text. Those
// events are the start text again, not a copy: the watcher sends itself a message
// through the X server at the start, which comes back after every event sent
// before it, and until then a report of the start text is passed over.
#pragma once
#include "pickuprule.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

// The message the watcher sends itself through the X server, and whether it has
// come back; nothing is sent without an X11 display.
class XServerMark : public QAbstractNativeEventFilter {
public:
    ~XServerMark() override;
    void Send();
    bool Pending() const { return back != sent; }
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void *connection = nullptr; // xcb_connection_t
    quint32 window = 0;         // an input-only window of its own, never shown
    quint32 sent = 0;           // the number of the last message sent
    quint32 back = 0;           // and of the last one come back
};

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
    QString startText;
    XServerMark startMark;
    bool enabled = false;
    QMetaObject::Connection watching;
};
