// protocol.h - every text the service sends to the client, in one place.
//
// Messages are literal JSON with values put in between. Texts that come from
// outside (numbers, call ids, digits, URLs) are written through JsonString, which
// escapes what needs it and leaves plain digits unchanged. Notifications carry no
// CR LF here: NotifyClient adds it.
#pragma once
#include <QDateTime>
#include <QString>

class JsonValue;

// ---- value builders ----
// "file://" + path with every "\" turned into "/".
QString FileUrl(const QString &path);
// Standard Base64 of the text's UTF-8 bytes.
QString Base64Utf8(const QString &text);
// Whole seconds from 1970-01-01 00:00:00 to the given wall-clock date and time, as a
// wrapping 32-bit value; no time-zone conversion.
qint32 EpochSeconds(const QDateTime &local);
qint32 EpochNow();
// The text as a JSON string, quotes included.
QString JsonString(const QString &text);
// The program's version, four numbers joined by ".".
QString ServiceVersion();

// ---- replies ----
QString HandshakeReply();
QString ShortReply(); // {"type":3}: login and heartbeat
QString VersionMessage(const QString &version);
// The request id as written back after "id": a number stays a number, in the text
// the client wrote it in (16 digits or "1e15" come back unchanged), a text becomes a
// JSON string, a missing id is null.
QString RequestId(const JsonValue &i);
QString OkReply(const QString &id);
QString ErrorReply(const QString &id, const QString &description);
QString VolumeReply(const QString &id, int spkVolumn, int micVolumn);
QString SipLoginReply(const QString &id, int result);

// ---- notifications ----
// The parties of the call that recordings and conversations report.
struct CallParties {
    QString from, to, cid;
};

QString NotifyCallStateText(int state, const QString &number); // any state but 0 and 7
QString NotifyInitializingText();                               // state 0
QString NotifyDeviceReadyText(int serial, const QString &type, bool success, const QString &version); // state 7
QString NotifyDtmfText(const QString &digits);
QString NotifyMicInText(bool isIn);
QString NotifySipLoginResultText(int accId, bool success);
QString NotifyStartPlayText(const QString &url64, qint32 start);
QString NotifyPlayedText(const QString &url64, qint32 start, qint32 end, qint64 duration);
QString NotifyStartRecordText(const CallParties &parties, const QString &url64, qint32 start);
QString NotifyRecordedText(const CallParties &parties, const QString &url64, qint32 start, qint32 end, qint64 duration);
QString NotifyRecordedRemoteText(const CallParties &parties, const QString &remoteUrl, const QString &url64,
                                 qint32 start, qint32 end, qint64 duration);
QString NotifySpeechTimeoutText(const CallParties &parties, qint64 duration);
QString NotifyConversationFinishText(const CallParties &parties, const QString &url64, const QString &ssurl64,
                                     qint32 start, qint32 end, qint64 duration);
QString NotifyCallFailedText(int reason);

// ---- the data of the client's HTTP act=call (keys unquoted, as the client reads them) ----
enum class ClientCall { Phone, Sms, Add };
QString ClientCallData(ClientCall kind, const QString &number);
QString ClipboardOffData(); // {clipboard:false}
