// sipserver.h - the softphone's server setting as the component takes it:
// "host[:port]", optionally with "sip:" or "sips:" before it and URI
// parameters after it (";transport=tcp"). The transport setting, when set,
// replaces the transport the server text names (config.ini cannot hold a value
// with a second "=", so ";transport=tcp" has a setting of its own).
#pragma once
#include <QString>

// The transports of the sipTransport setting; empty keeps the server's own.
bool SipTransportValid(const QString &transport);

// The server text for the component: the setting's transport applied
// ("udp" and "tcp" as ";transport=", "tls" as ";transport=tls" unless the
// scheme is already sips:).
QString SipServerText(const QString &server, const QString &transport);

// The URI of a call to userPart (already encoded) through the server: the
// server's scheme, host, port and parameters.
QString SipCallUri(const QString &userPart, const QString &server);

// The server's host alone.
QString SipServerHost(const QString &server);
