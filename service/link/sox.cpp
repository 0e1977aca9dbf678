// sox.cpp - cSox's tracing of the socket layer.
#include "sox.h"

#include "log.h"

// Runs before and after the handshake alike; the owner gets only the text, without slot or code.
void cSox::OnError(int, int code, const QString &description, const QString &, const QString &)
{
    if (code == 0)
        return;
    TraceLine(QStringLiteral("inError:") + QString::number(code) + QStringLiteral(", inDescription:") + description);
    owner_.Sox_OnError(description);
}

void cSox::OnRecvProgress(int, qint64 received, qint64 remaining)
{
    if (!Handshaked)
        TraceLine(QStringLiteral("bytesRecv:") + QString::number(received) + QStringLiteral(", bytesRemaining:") + QString::number(remaining));
}

void cSox::OnState(int, int state)
{
    // A receive pass that ends normally reports state 5 and then 3, so without this test each read
    // would add lines to the trace.
    if (!Handshaked)
        TraceLine(QStringLiteral("inState:") + QString::number(state));
}

void cSox::OnStatus(int, const QString &, const QString &status)
{
    if (!Handshaked)
        TraceLine(QStringLiteral("inStatus:") + status);
}
