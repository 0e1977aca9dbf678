#include "sipserver.h"

#include <QStringList>

namespace {

struct Parts {
    QString scheme = "sip";
    QString hostPort;
    QStringList parameters; // each without its ";"
};

Parts Split(const QString &server)
{
    Parts p;
    QString rest = server.trimmed();
    for (const char *scheme : {"sips", "sip"}) {
        if (rest.startsWith(QLatin1String(scheme) + ':', Qt::CaseInsensitive)) {
            p.scheme = scheme;
            rest = rest.mid(int(qstrlen(scheme)) + 1);
            break;
        }
    }
    QStringList pieces = rest.split(';');
    p.hostPort = pieces.takeFirst();
    for (const QString &piece : pieces)
        if (!piece.isEmpty())
            p.parameters << piece;
    return p;
}

QString Join(const Parts &p, const QString &user)
{
    QString text = p.scheme + ':' + (user.isEmpty() ? QString() : user + '@') + p.hostPort;
    for (const QString &parameter : p.parameters)
        text += ';' + parameter;
    return text;
}

bool IsTransport(const QString &parameter)
{
    return parameter.startsWith("transport=", Qt::CaseInsensitive);
}

} // namespace

bool SipTransportValid(const QString &transport)
{
    const QString t = transport.trimmed().toLower();
    return t.isEmpty() || t == "udp" || t == "tcp" || t == "tls";
}

QString SipServerText(const QString &server, const QString &transport)
{
    Parts p = Split(server);
    const QString t = transport.trimmed().toLower();
    if (!t.isEmpty() && SipTransportValid(t)) {
        p.parameters.removeIf(IsTransport);
        if (t == "tls" && p.scheme != "sips")
            p.parameters << "transport=tls";
        else if (t != "tls")
            p.parameters << "transport=" + t;
        if (t != "tls")
            p.scheme = "sip";
    }
    // The plain form ("host:port") stays as the component has always taken it.
    if (p.scheme == "sip" && p.parameters.isEmpty() && !server.trimmed().startsWith("sip:", Qt::CaseInsensitive))
        return p.hostPort;
    return Join(p, {});
}

QString SipCallUri(const QString &userPart, const QString &server)
{
    return Join(Split(server), userPart);
}

QString SipServerHost(const QString &server)
{
    return Split(server).hostPort.section(':', 0, 0);
}
