// virtualbox.h - the far end, the handset and the cables of the virtual voice box,
// through its control socket in the program folder.
#pragma once
#include <QJsonObject>
#include <QString>

class VirtualBoxControl {
public:
    explicit VirtualBoxControl(const QString &programFolder) : socket(programFolder + "virtualbox.sock") {}

    // One command; its answer line ("ok", "error ...", or JSON), empty when the box
    // cannot be reached.
    QString Command(const QString &command) const;
    // The box's state ("state" parsed).
    QJsonObject State() const;
    // The value of a control or parameter the service set; -9999 when never set.
    int Control(int code) const;
    int Param(int code) const;

private:
    QString socket;
};
