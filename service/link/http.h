// http.h - the service's calls to the client's local HTTP server.
//
// Form-encoded POSTs to http://127.0.0.1:<client port> with the fields act and
// data: act=phonebox announces the service port once at start, act=call carries
// the clipboard pickup's requests. Both wait while processing events, at most
// 2000 ms per request.
#pragma once
#include <QByteArray>
#include <QString>

// Characters from U+0080 up become their UTF-8 bytes as "%XX" (upper-case hex);
// everything below stays as it is.
QString FormEncode(const QString &text);

// The request body: FormEncode of "act=" + act + "&data=" + data.
QByteArray FormBody(const QString &act, const QString &data);

// Tells the client on which port the service listens: up to three attempts.
void AnnouncePort(int clientPort, int servicePort);

// Sends act=call with data to the client (start-up setting clientPort); no retry.
// Its wait (2000 ms at most, events processed meanwhile) lasts also at exit.
void PostToClient(const QString &data);
