#include "clipboardwatcher.h"

#include <QClipboard>
#include <QGuiApplication>

#include <xcb/xcb.h>

XServerMark::~XServerMark()
{
    // Without the application its connection to the X server is gone too.
    QCoreApplication *app = QCoreApplication::instance();
    if (!window || !app)
        return;
    app->removeNativeEventFilter(this);
    auto *c = static_cast<xcb_connection_t *>(connection);
    xcb_destroy_window(c, window);
    xcb_flush(c);
}

void XServerMark::Send()
{
    if (!window) {
        const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11)
            return;
        auto *c = x11->connection();
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        connection = c;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // With no event mask the server hands the message to the window's creator.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = XCB_ATOM_INTEGER;
    message.data.data32[0] = ++sent;
    auto *c = static_cast<xcb_connection_t *>(connection);
    xcb_send_event(c, false, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

bool XServerMark::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *mark = static_cast<const xcb_client_message_event_t *>(message);
    if (mark->window != window)
        return false;
    back = mark->data.data32[0];
    return true;
}

void cClipBoard::Init()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    enabled = true;
    const QString current = clipboard->text();
    startText = current;
    rule.Start(current);
    // Joining the watchers reports the current content once, as a copy: a number
    // that was already there clears the start text, so that copying it again
    // opens the menu.
    rule.Copied(current);
    if (!watching)
        watching = connect(clipboard, &QClipboard::dataChanged, this, &cClipBoard::ClipboardChanged);
    startMark.Send();
}

void cClipBoard::ShutDown()
{
    enabled = false;
    disconnect(watching);
    watching = {};
}

void cClipBoard::ClipboardChanged()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!enabled || clipboard->ownsClipboard())
        return;
    const QString text = clipboard->text();
    if (text.isEmpty())
        return;
    if (startMark.Pending() && text == startText)
        return; // the start text's own copy, told late
    if (const auto number = rule.Copied(text))
        emit OnShowMenu(*number);
}
