// protocol.cpp - the message templates and value builders.
#include "protocol.h"

#include "json.h"

#ifndef DIALHOST_VERSION
#error "DIALHOST_VERSION must be defined by the build"
#endif

namespace {

// Builds the service's outgoing messages by joining literal JSON pieces with values. Small helpers
// make the repeated fragments, Notification puts the common envelope around a finished body, and
// the reply builders write their own envelope around an id that must already be JSON text. Free
// text goes through JsonString, while numbers and booleans are written bare. No message is parsed
// or checked after it is built, so each piece has to bring exactly its own braces, commas and
// quotes. Apart from EpochNow, which reads the clock, results depend only on the arguments and
// build constants.
const QString kBool[2] = {QStringLiteral("false"), QStringLiteral("true")};

// Turns seconds into milliseconds by appending three zeros to the text, so 1700000000 becomes
// 1700000000000 without a multiplication that would overflow 32 bits.
QString Ms(qint32 seconds) { return QString::number(seconds) + QStringLiteral("000"); }

// Neither argument is escaped: route must be a plain name and body a complete JSON value, braces
// included.
QString Notification(const QString &route, const QString &body)
{
    return QStringLiteral("{\"type\":4,\"route\":\"") + route + QStringLiteral("\", \"code\":200, \"body\":") + body + QStringLiteral("}");
}

// Gives members without surrounding braces or a trailing comma; the caller adds both. Empty
// parties still appear, as "".
QString Parties(const CallParties &p)
{
    return QStringLiteral("\"from\":") + JsonString(p.from) + QStringLiteral(", \"to\":") + JsonString(p.to)
         + QStringLiteral(", \"cid\":") + JsonString(p.cid);
}

// Only the two times are scaled; duration is written as given. Span(5, 8, 3) yields startTime
// 5000, endTime 8000 and duration 3.
QString Span(qint32 start, qint32 end, qint64 duration)
{
    return QStringLiteral("\"startTime\":") + Ms(start) + QStringLiteral(",\"endTime\":") + Ms(end)
         + QStringLiteral(",\"duration\":") + QString::number(duration);
}

} // namespace

QString FileUrl(const QString &path)
{
    // replace() changes the string in place, so it works on a copy of the caller's path.
    QString p = path;
    return QStringLiteral("file://") + p.replace('\\', '/');
}

QString Base64Utf8(const QString &text)
{
    // Base64 output is pure ASCII, so reading it back as Latin-1 loses nothing.
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// Counts calendar days and adds the time of day, so the zone attached to the value and
// daylight-saving shifts play no part. 1970-01-02 00:00:01.900 gives 1 * 86400 + 1 = 86401, the
// fraction being dropped.
qint32 EpochSeconds(const QDateTime &local)
{
    const qint64 days = QDate(1970, 1, 1).daysTo(local.date());
    const qint64 seconds = days * 86400 + local.time().msecsSinceStartOfDay() / 1000;
    // Keeps the low 32 bits: 2147483648 comes out as -2147483648. The sum is made in 64 bits
    // first, so only this step wraps.
    return qint32(quint32(quint64(seconds)));
}

qint32 EpochNow()
{
    // Uses the local wall clock, so the result differs from UTC epoch time by the machine's zone
    // offset.
    return EpochSeconds(QDateTime::currentDateTime());
}

QString JsonString(const QString &text)
{
    QString out;
    // Room for the text and its two quotes; escapes may still make the string grow.
    out.reserve(text.size() + 2);
    out += '"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

QString ServiceVersion()
{
    return QStringLiteral(DIALHOST_VERSION);
}

QString HandshakeReply()
{
    return QStringLiteral("{\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
}

QString ShortReply()
{
    return QStringLiteral("{\"type\":3}");
}

QString VersionMessage(const QString &version)
{
    return Notification(QStringLiteral("onMessage"), QStringLiteral("{\"version\":") + JsonString(version) + QStringLiteral("}"));
}

// The result is ready JSON that the reply builders insert as it stands. A text id abc therefore
// comes back with its quotes, and an object or array id is answered as null, like a missing one.
QString RequestId(const JsonValue &i)
{
    switch (i.kind()) {
    case JsonValue::Kind::Number: return i.Literal(); // as the client wrote it
    case JsonValue::Kind::String: return JsonString(i.String());
    case JsonValue::Kind::Bool: return kBool[i.Bool()];
    default: return QStringLiteral("null");
    }
}

// id must come from RequestId or be valid JSON already; a bare word here would break the whole
// reply.
QString OkReply(const QString &id)
{
    return QStringLiteral("{\"type\":4,\"id\":") + id + QStringLiteral(", \"code\":200, \"body\":{}}");
}

QString ErrorReply(const QString &id, const QString &description)
{
    // The description is escaped here, so callers pass it as plain text.
    return QStringLiteral("{\"type\":4,\"id\":") + id + QStringLiteral(", \"code\":500, \"body\":{\"error\":")
         + JsonString(description) + QStringLiteral("}}");
}

// Both volumes are ints, so swapped arguments would compile unnoticed: speaker first, then
// microphone.
QString VolumeReply(const QString &id, int spkVolumn, int micVolumn)
{
    return QStringLiteral("{\"type\":4,\"id\":") + id + QStringLiteral(", \"code\":200, \"body\":{\"spkVolumn\":")
         + QString::number(spkVolumn) + QStringLiteral(",\"micVolumn\":") + QString::number(micVolumn) + QStringLiteral("}}");
}

// The body is the bare number, not an object, and the code stays 200 whatever the result, so a
// client must look at the body to tell a failed login (0).
QString SipLoginReply(const QString &id, int result)
{
    return QStringLiteral("{\"type\":4, \"id\":") + id + QStringLiteral(", \"code\":200, \"body\":") + QString::number(result)
         + QStringLiteral("}");
}

QString NotifyCallStateText(int state, const QString &number)
{
    return Notification(QStringLiteral("onCallStateChange"),
                        QStringLiteral("{\"state\":") + QString::number(state) + QStringLiteral(", \"number\":") + JsonString(number) + QStringLiteral("}"));
}

QString NotifyInitializingText()
{
    // State 0 is sent without a number member, unlike the states built by NotifyCallStateText.
    return Notification(QStringLiteral("onCallStateChange"), QStringLiteral("{\"state\":0}"));
}

// type is inserted without quoting or escaping, so the caller must hand over a complete JSON
// value; version is plain text and gets quoted here.
QString NotifyDeviceReadyText(int serial, const QString &type, bool success, const QString &version)
{
    return Notification(QStringLiteral("onCallStateChange"),
                        QStringLiteral("{\"state\":7, \"serial\":") + QString::number(serial) + QStringLiteral(", \"type\":") + type
                            + QStringLiteral(", \"success\":") + kBool[success] + QStringLiteral(",\"version\":") + JsonString(version)
                            + QStringLiteral("}"));
}

QString NotifyDtmfText(const QString &digits)
{
    return Notification(QStringLiteral("onDTMF"), QStringLiteral("{\"dtmf\":") + JsonString(digits) + QStringLiteral("}"));
}

QString NotifyMicInText(bool isIn)
{
    return Notification(QStringLiteral("onMessage"), QStringLiteral("{\"micIn\":") + kBool[isIn] + QStringLiteral("}"));
}

QString NotifySipLoginResultText(int accId, bool success)
{
    return Notification(QStringLiteral("onSipLoginResult"),
                        QStringLiteral("{\"accId\":") + QString::number(accId) + QStringLiteral(",\"success\":") + kBool[success] + QStringLiteral("}"));
}

QString NotifyStartPlayText(const QString &url64, qint32 start)
{
    return Notification(QStringLiteral("onStartPlay"),
                        QStringLiteral("{\"url64\":") + JsonString(url64) + QStringLiteral(",\"startTime\":") + Ms(start) + QStringLiteral("}"));
}

// Span brings no leading comma, hence the ',' placed before it here and in the recording and
// conversation texts.
QString NotifyPlayedText(const QString &url64, qint32 start, qint32 end, qint64 duration)
{
    return Notification(QStringLiteral("onPlayed"),
                        QStringLiteral("{\"url64\":") + JsonString(url64) + ',' + Span(start, end, duration) + QStringLiteral("}"));
}

QString NotifyStartRecordText(const CallParties &parties, const QString &url64, qint32 start)
{
    return Notification(QStringLiteral("onStartRecord"), QStringLiteral("{") + Parties(parties) + QStringLiteral(",\"url64\":") + JsonString(url64)
                                                             + QStringLiteral(",\"startTime\":") + Ms(start) + QStringLiteral("}"));
}

QString NotifyRecordedText(const CallParties &parties, const QString &url64, qint32 start, qint32 end, qint64 duration)
{
    return Notification(QStringLiteral("onRecorded"), QStringLiteral("{") + Parties(parties) + QStringLiteral(",\"url64\":") + JsonString(url64)
                                                          + ',' + Span(start, end, duration) + QStringLiteral("}"));
}

// Shares the onRecorded route with NotifyRecordedText; the remoteUrl member is what tells the two
// apart.
QString NotifyRecordedRemoteText(const CallParties &parties, const QString &remoteUrl, const QString &url64,
                                 qint32 start, qint32 end, qint64 duration)
{
    return Notification(QStringLiteral("onRecorded"), QStringLiteral("{") + Parties(parties) + QStringLiteral(",\"remoteUrl\":") + JsonString(remoteUrl)
                                                          + QStringLiteral(", \"url64\":") + JsonString(url64) + ',' + Span(start, end, duration)
                                                          + QStringLiteral("}"));
}

// Carries a duration but no start or end time, so it does not go through Span.
QString NotifySpeechTimeoutText(const CallParties &parties, qint64 duration)
{
    return Notification(QStringLiteral("onSpeechTimeout"),
                        QStringLiteral("{") + Parties(parties) + QStringLiteral(",\"duration\":") + QString::number(duration) + QStringLiteral("}"));
}

QString NotifyConversationFinishText(const CallParties &parties, const QString &url64, const QString &ssurl64,
                                     qint32 start, qint32 end, qint64 duration)
{
    return Notification(QStringLiteral("onConversationFinish"),
                        QStringLiteral("{") + Parties(parties) + QStringLiteral(",\"url64\":") + JsonString(url64) + QStringLiteral(",\"ssurl64\":")
                            + JsonString(ssurl64) + ',' + Span(start, end, duration) + QStringLiteral("}"));
}

QString NotifyCallFailedText(int reason)
{
    return Notification(QStringLiteral("onCallFailed"), QStringLiteral("{\"reason\":") + QString::number(reason) + QStringLiteral("}"));
}

QString ClientCallData(ClientCall kind, const QString &number)
{
    // Indexed by the enum's value, so the order must match ClientCall, and a new enumerator needs
    // its key at the same position. Sms with 10086 gives {sms:"10086"}.
    static const char *const keys[] = {"phone", "sms", "add"};
    return QStringLiteral("{") + QLatin1String(keys[int(kind)]) + ':' + JsonString(number) + QStringLiteral("}");
}

QString ClipboardOffData()
{
    return QStringLiteral("{clipboard:false}");
}
