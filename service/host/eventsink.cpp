/*
 * Moves event records from component threads to the service's thread through Qt's event queue.
 * Post copies a record into a RecordEvent, and the Receiver, living on the application's thread,
 * unpacks it there and calls the matching handler. The handlers are plain globals without a lock,
 * so they must be set on that same thread. HostSink needs an existing QCoreApplication.
 */
#include "eventsink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstring>
#include <variant>

namespace {

std::function<void(const DeviceEvent &)> deviceHandler;
std::function<void(const SipEvent &)> sipHandler;

class RecordEvent : public QEvent {
public:
    static QEvent::Type Kind()
    {
        // Registered once, whichever thread asks first; a second registration would give a
        // different type that event() does not recognise.
        static const auto kind = QEvent::Type(QEvent::registerEventType());
        return kind;
    }
    explicit RecordEvent(std::variant<DeviceEvent, SipEvent> record) : QEvent(Kind()), record(record) {}
    std::variant<DeviceEvent, SipEvent> record;
};

class Receiver : public QObject {
public:
    bool event(QEvent *e) override
    {
        if (e->type() != RecordEvent::Kind())
            return QObject::event(e);
        // A record whose handler is not set is dropped, yet still counts as handled.
        const auto &record = static_cast<RecordEvent *>(e)->record;
        if (const auto *device = std::get_if<DeviceEvent>(&record)) {
            if (deviceHandler)
                deviceHandler(*device);
        } else if (sipHandler) {
            sipHandler(std::get<SipEvent>(record));
        }
        return true;
    }
};

Receiver &TheReceiver()
{
    static Receiver *receiver = [] {
        // Never deleted, so a late post still finds a valid receiver.
        auto *r = new Receiver;
        r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    return *receiver;
}

void Post(void *, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Device records come in lParam and SIP records in wParam; a null pointer or another message
    // is ignored.
    if (message == MSG_DEVICE_EVENT && lParam) {
        DeviceEvent copy;
        std::memcpy(&copy, reinterpret_cast<const void *>(lParam), sizeof copy);
        QCoreApplication::postEvent(&TheReceiver(), new RecordEvent(copy));
    } else if (message == MSG_SIP_EVENT && wParam) {
        SipEvent copy;
        std::memcpy(&copy, reinterpret_cast<const void *>(wParam), sizeof copy);
        // Terminates a text that fills the whole array.
        copy.text[SIP_EVENT_TEXT_SIZE - 1] = '\0';
        QCoreApplication::postEvent(&TheReceiver(), new RecordEvent(copy));
    }
}

} // namespace

MessageSink *HostSink()
{
    static MessageSink sink{Post, nullptr};
    TheReceiver(); // created on the service's thread, before any component posts
    return &sink;
}

void SetDeviceEventHandler(std::function<void(const DeviceEvent &)> handler)
{
    deviceHandler = std::move(handler);
}

void SetSipEventHandler(std::function<void(const SipEvent &)> handler)
{
    sipHandler = std::move(handler);
}
