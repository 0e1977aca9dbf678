// Outgoing texts, value builders and the HTTP form encoding.
#include "http.h"
#include "json.h"
#include "protocol.h"
#include "soxerrors.h"

#include <cerrno>
#include "qtprint.h"

#include <gtest/gtest.h>

namespace {

// Pins the exact text of outgoing messages, together with the helpers that build their values, the
// form encoding and the socket error tables. Most checks compare whole strings, so a changed blank
// or member order fails them. The notifications are also fed back through ParseJson, which shows
// that outside values with quotes or backslashes leave them readable.
TEST(Protocol, ValueBuilders)
{
    EXPECT_EQ(FileUrl("C:\\rec\\a.wav"), "file://C:/rec/a.wav");
    EXPECT_EQ(FileUrl("/home/u/rec/a.wav"), "file:///home/u/rec/a.wav");
    // Seven bytes are two groups of three and one left over, hence the two padding signs. The
    // Chinese character below is exactly three UTF-8 bytes and needs none.
    EXPECT_EQ(Base64Utf8("file://"), "ZmlsZTovLw==");
    EXPECT_EQ(Base64Utf8(QString::fromUtf8("中")), "5Lit");
    // The date and time carry no zone, so 10 comes out in every time zone only if the clock
    // reading is counted without an offset.
    EXPECT_EQ(EpochSeconds(QDateTime(QDate(1970, 1, 1), QTime(0, 0, 10))), 10);
    // This moment is second 2147483648, one more than a qint32 holds, so the result is
    // -2147483648.
    EXPECT_EQ(EpochSeconds(QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8))), qint32(0x80000000u)) << "wraps to negative";
}

TEST(Protocol, OutsideValuesAreEscapedAndDigitsUnchanged)
{
    EXPECT_EQ(JsonString("13800138000"), "\"13800138000\"");
    EXPECT_EQ(JsonString("a\"b\\c\r\n\x01"), "\"a\\\"b\\\\c\\r\\n\\u0001\"");
    // The number contains quotes of its own. Unescaped, they would end the string early and add a
    // member x to the body.
    EXPECT_EQ(NotifyCallStateText(6, "1\",\"x\":\"1"),
              "{\"type\":4,\"route\":\"onCallStateChange\", \"code\":200, \"body\":{\"state\":6, \"number\":\"1\\\",\\\"x\\\":\\\"1\"}}");
}

TEST(Protocol, RepliesByteForByte)
{
    // The blanks are part of the expected text and differ between messages: the SIP login reply
    // has one before "id", the volume reply has none.
    EXPECT_EQ(HandshakeReply(), "{\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
    EXPECT_EQ(ShortReply(), "{\"type\":3}");
    EXPECT_EQ(VersionMessage("1.0.0.597"), "{\"type\":4,\"route\":\"onMessage\", \"code\":200, \"body\":{\"version\":\"1.0.0.597\"}}");
    // The id is inserted as it stands, without quotes, so the caller must pass text that is
    // already valid JSON, such as RequestId returns.
    EXPECT_EQ(OkReply("7"), "{\"type\":4,\"id\":7, \"code\":200, \"body\":{}}");
    EXPECT_EQ(ErrorReply("7", "Type \"mismatch\""), "{\"type\":4,\"id\":7, \"code\":500, \"body\":{\"error\":\"Type \\\"mismatch\\\"\"}}");
    EXPECT_EQ(VolumeReply("3", 5, 6), "{\"type\":4,\"id\":3, \"code\":200, \"body\":{\"spkVolumn\":5,\"micVolumn\":6}}");
    EXPECT_EQ(SipLoginReply("3", 0), "{\"type\":4, \"id\":3, \"code\":200, \"body\":0}");
}

TEST(Protocol, RequestIdKeepsNumbersAndQuotesTexts)
{
    EXPECT_EQ(RequestId(JsonValue::FromNumber(42)), "42");
    EXPECT_EQ(RequestId(JsonValue::FromNumber(1.5)), "1.5");
    // The second argument is the number as the client wrote it. It is used again unchanged when it
    // is a valid JSON number, so the client gets back the same id text.
    EXPECT_EQ(RequestId(JsonValue::FromNumber(1e15, "1e15")), "1e15");
    EXPECT_EQ(RequestId(JsonValue::FromNumber(1234567890123456, "1234567890123456")), "1234567890123456");
    // JSON wants a digit after the point, so the written form is dropped and the value itself is
    // printed.
    EXPECT_EQ(RequestId(JsonValue::FromNumber(5, "5.")), "5") << "not a JSON number: the plain form";
    EXPECT_EQ(RequestId(JsonValue::FromString("a\"b")), "\"a\\\"b\"");
    // An empty value still has to give valid JSON in the reply, hence null.
    EXPECT_EQ(RequestId(JsonValue()), "null");
}

TEST(Protocol, NotificationsByteForByte)
{
    // The order is from, to, cid, as the expected texts below show.
    const CallParties p{"00000000000", "138", "c1"};
    EXPECT_EQ(NotifyInitializingText(), "{\"type\":4,\"route\":\"onCallStateChange\", \"code\":200, \"body\":{\"state\":0}}");
    // The type is passed as text but appears as a bare number, unlike the version, which is
    // quoted.
    EXPECT_EQ(NotifyDeviceReadyText(123, "4", true, "1.0.0.60"),
              "{\"type\":4,\"route\":\"onCallStateChange\", \"code\":200, \"body\":{\"state\":7, \"serial\":123, \"type\":4, \"success\":true,\"version\":\"1.0.0.60\"}}");
    EXPECT_EQ(NotifyDtmfText("12#"), "{\"type\":4,\"route\":\"onDTMF\", \"code\":200, \"body\":{\"dtmf\":\"12#\"}}");
    EXPECT_EQ(NotifyMicInText(false), "{\"type\":4,\"route\":\"onMessage\", \"code\":200, \"body\":{\"micIn\":false}}");
    EXPECT_EQ(NotifySipLoginResultText(2, true), "{\"type\":4,\"route\":\"onSipLoginResult\", \"code\":200, \"body\":{\"accId\":2,\"success\":true}}");
    // Times go in as seconds and come out as milliseconds: 10 becomes 10000.
    EXPECT_EQ(NotifyStartPlayText("dQ==", 10), "{\"type\":4,\"route\":\"onStartPlay\", \"code\":200, \"body\":{\"url64\":\"dQ==\",\"startTime\":10000}}");
    // The duration stays in seconds, so 2 remains 2 beside an endTime of 12000.
    EXPECT_EQ(NotifyPlayedText("dQ==", 10, 12, 2),
              "{\"type\":4,\"route\":\"onPlayed\", \"code\":200, \"body\":{\"url64\":\"dQ==\",\"startTime\":10000,\"endTime\":12000,\"duration\":2}}");
    EXPECT_EQ(NotifyStartRecordText(p, "dQ==", 10),
              "{\"type\":4,\"route\":\"onStartRecord\", \"code\":200, \"body\":{\"from\":\"00000000000\", \"to\":\"138\", \"cid\":\"c1\",\"url64\":\"dQ==\",\"startTime\":10000}}");
    EXPECT_EQ(NotifyRecordedText(p, "dQ==", 10, 12, 2),
              "{\"type\":4,\"route\":\"onRecorded\", \"code\":200, \"body\":{\"from\":\"00000000000\", \"to\":\"138\", \"cid\":\"c1\",\"url64\":\"dQ==\",\"startTime\":10000,\"endTime\":12000,\"duration\":2}}");
    // The remote address is sent as plain text, while the url64 value is passed already encoded
    // and goes through unchanged.
    EXPECT_EQ(NotifyRecordedRemoteText(p, "http://r/a.mp3", "dQ==", 10, 12, 2),
              "{\"type\":4,\"route\":\"onRecorded\", \"code\":200, \"body\":{\"from\":\"00000000000\", \"to\":\"138\", \"cid\":\"c1\",\"remoteUrl\":\"http://r/a.mp3\", \"url64\":\"dQ==\",\"startTime\":10000,\"endTime\":12000,\"duration\":2}}");
    EXPECT_EQ(NotifySpeechTimeoutText(p, 9),
              "{\"type\":4,\"route\":\"onSpeechTimeout\", \"code\":200, \"body\":{\"from\":\"00000000000\", \"to\":\"138\", \"cid\":\"c1\",\"duration\":9}}");
    EXPECT_EQ(NotifyConversationFinishText(p, "dQ==", "ZmlsZTovLw==", 10, 12, 2),
              "{\"type\":4,\"route\":\"onConversationFinish\", \"code\":200, \"body\":{\"from\":\"00000000000\", \"to\":\"138\", \"cid\":\"c1\",\"url64\":\"dQ==\",\"ssurl64\":\"ZmlsZTovLw==\",\"startTime\":10000,\"endTime\":12000,\"duration\":2}}");
    EXPECT_EQ(NotifyCallFailedText(486), "{\"type\":4,\"route\":\"onCallFailed\", \"code\":200, \"body\":{\"reason\":486}}");
    // The data for the client has bare keys, unlike the quoted ones in the messages above.
    EXPECT_EQ(ClientCallData(ClientCall::Sms, "138"), "{sms:\"138\"}");
    EXPECT_EQ(ClipboardOffData(), "{clipboard:false}");
}

TEST(Protocol, EveryNotificationIsReadableJson)
{
    // A quote inside one value and a backslash at the end of another would each break the string
    // if left unescaped.
    const CallParties p{"0", "1\"2", "c\\"};
    for (const QString &text : {NotifyCallStateText(5, "1\"2"), NotifyRecordedRemoteText(p, "u\"", "x", 1, 2, 1),
                                NotifyConversationFinishText(p, "x", "y", 1, 2, 1), NotifyDtmfText("\\")}) {
        const auto v = ParseJson(text);
        // The reader can return a value and still report errors, so both are checked.
        ASSERT_TRUE(v && JsonErrors().isEmpty()) << qPrintable(text);
        EXPECT_EQ((*v)["type"].Number(), 4);
    }
}

TEST(Http, FormEncoding)
{
    // Non-ASCII characters are percent-encoded by their UTF-8 bytes, while =, &, braces, quotes
    // and blanks stay as they are.
    EXPECT_EQ(FormEncode(QString::fromUtf8("a中=&{\" }")), "a%E4%B8%AD=&{\" }");
    // QString holds this character as two UTF-16 units. They must be encoded together into four
    // bytes, not one by one.
    EXPECT_EQ(FormEncode(QString::fromUtf8("😀")), "%F0%9F%98%80");
    EXPECT_EQ(FormBody("phonebox", "127.0.0.1:30358"), "act=phonebox&data=127.0.0.1:30358");
}

TEST(SoxErrors, TextsAndErrnoMapping)
{
    EXPECT_EQ(SoxErrorText(10048), "Address already in use");
    EXPECT_EQ(SoxErrorText(10104), "Unknown");
    EXPECT_EQ(SoxErrorText(10101), "Graceful shutdown in progress");
    // Codes outside the table get this text, 0 included, which is different from the "Unknown"
    // that 10104 has as its own entry.
    EXPECT_EQ(SoxErrorText(0), "Unrecognized WinSock error");
    EXPECT_EQ(SoxErrorText(10095), "Unrecognized WinSock error");
    // Linux errno values are turned into the WinSock numbers that the text table uses.
    EXPECT_EQ(WinSockCode(ECONNREFUSED), 10061);
    EXPECT_EQ(WinSockCode(EADDRINUSE), 10048);
    EXPECT_EQ(WinSockCode(EPIPE), 10058);
}

} // namespace
