/*
 * Talks to the virtual box over a local socket, with a new connection for each command and one
 * line as the answer. State parses the answer to "state", and Control and Param each fetch a fresh
 * state to pick one number from it.
 */
#include "virtualbox.h"

#include <QJsonDocument>
#include <QLocalSocket>

QString VirtualBoxControl::Command(const QString &command) const
{
    QLocalSocket peer;
    peer.connectToServer(socket);
    if (!peer.waitForConnected(3000))
        return {};
    peer.write(command.toUtf8() + "\n");
    peer.waitForBytesWritten(3000);
    QByteArray answer;
    // The answer may come in pieces, so reading goes on until the newline, or until 5 s pass
    // without data.
    while (!answer.contains('\n') && peer.waitForReadyRead(5000))
        answer += peer.readAll();
    return QString::fromUtf8(answer).trimmed();
}

QJsonObject VirtualBoxControl::State() const
{
    return QJsonDocument::fromJson(Command("state").toUtf8()).object();
}

int VirtualBoxControl::Control(int code) const
{
    // An unreachable box yields an empty object and so -9999 as well, just like a code that was
    // never set.
    return State().value("controls").toObject().value(QString::number(code)).toInt(-9999);
}

int VirtualBoxControl::Param(int code) const
{
    return State().value("params").toObject().value(QString::number(code)).toInt(-9999);
}
