// serverview.h - what the service window shows, kept without widgets so that it
// runs and is tested headless. The window reads it after every change.
#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

enum class StatusImage { None, PhoneBad, PhoneGood, Offhook, Offhook2, Calling, Ring, Ring2 };

struct ButtonLook {
    bool visible = true;
    bool enabled = true;
};

class ServerView : public QObject {
    Q_OBJECT
public:
    QString prompt = "设备待检测...";     // lblPrompt
    QString device = "设备未初始化";      // lblDevice
    ButtonLook dial{true, false};         // cmdDial
    ButtonLook answer{false, false};      // cmdOffhook
    ButtonLook hangUp{true, true};        // cmdHangUp
    ButtonLook play{true, true};          // cmdPlay
    ButtonLook stopPlay{true, false};     // cmdStopPlay
    StatusImage image = StatusImage::PhoneBad; // the picture of Initializing, the state at start
    // While set, the image flips between the pair on every flap tick.
    bool flapping = false;
    StatusImage flapFirst = StatusImage::None, flapSecond = StatusImage::None;
    int deviceOption = 0;                 // optDeviceOpts: the selected option
    QStringList serials;                  // cboDevices rows
    int selectedSerial = -1;
    QString captionSuffix;                // appended to the window title
    // txtOutput keeps its most recent lines only (the log file keeps every line);
    // the outputLines setting, docs/config.md.
    static constexpr int kDefaultOutputLines = 10000;
    int outputLines = kDefaultOutputLines;

    // One tick of the flap timer.
    void Flap()
    {
        if (!flapping)
            return;
        image = image == flapFirst ? flapSecond : flapFirst;
        emit changed();
    }

    void Changed() { emit changed(); }

signals:
    void changed();
};
