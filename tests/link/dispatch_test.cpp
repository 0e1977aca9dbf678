// The dispatcher's decisions, without sockets: messages in, replies and operation
// calls out.
#include "dispatch.h"
#include "pumpwait.h"
#include "startup.h"
#include "valuelimits.h"

#include <QStringList>

#include "qtprint.h"

#include <gtest/gtest.h>

namespace {

// Records every operation as one line of text.
class RecordingOps : public LinkOperations {
public:
    // Holds the calls in the order made, with their arguments; a bool prints as 0 or 1, so
    // "CheckDevice 4 1" is option 4 with exclusive set.
    QStringList calls;
    // Left at its default it means success; a test assigns a text to make the operations fail with
    // it.
    OpError failure; // what every OpError operation returns

    // Notes the call before returning the failure, so a failing operation still shows up in
    // `calls`.
    OpError Log(const QString &line)
    {
        calls << line;
        return failure;
    }
    OpError CheckDevice(qint16 option, bool exclusive) override { return Log(QString("CheckDevice %1 %2").arg(option).arg(exclusive)); }
    OpError SetPlayLevel(int v) override { return Log(QString("SetPlayLevel %1").arg(v)); }
    OpError SetMicVolumn(int v) override { return Log(QString("SetMicVolumn %1").arg(v)); }
    OpError SetSpkVolumn(int v) override { return Log(QString("SetSpkVolumn %1").arg(v)); }
    // Not logged, and different from the microphone's 3, so that a mix-up of the two in the
    // getVolumn reply would show.
    int GetSpkVolumn() override { return 7; }
    int GetMicVolumn() override { return 3; }
    // Logs only the number of members: {"a":1,"b":2} gives "MergeConfig 2".
    OpError MergeConfig(const JsonObject &c) override { return Log(QString("MergeConfig %1").arg(c.Count())); }
    OpError ApplyConfig(bool prompt, bool skip) override { return Log(QString("ApplyConfig %1 %2").arg(prompt).arg(skip)); }
    OpError SendDTMF(const QString &d) override { return Log("SendDTMF " + d); }
    OpError DeleteRedialFile() override { return Log("DeleteRedialFile"); }
    // The entry reads key, command, delay: "Queue CallTo CallTo|--|138-0013 1" is a call to
    // 138-0013 queued with a delay of 1 ms. Fields inside the command are separated by |--|.
    OpError QueueDeferred(const QString &k, const QString &c, int ms) override { return Log(QString("Queue %1 %2 %3").arg(k, c).arg(ms)); }
    OpError SetAsrMinWait(int ms) override { return Log(QString("SetAsrMinWait %1").arg(ms)); }
    bool SequencePlaying() override { return sequence; }
    // An empty file name leaves two blanks in a row, which is why the table expects "DoStopPlay  1
    // 0 0".
    OpError DoStopPlay(const QString &f, bool nd, bool im, bool fs) override { return Log(QString("DoStopPlay %1 %2 %3 %4").arg(f).arg(nd).arg(im).arg(fs)); }
    OpError DoStopPlaySequence() override { return Log("DoStopPlaySequence"); }
    // The 9 is the account id that the sipLogin cases expect as the body of the notification.
    // `failure` has no effect here, because this operation returns an id and not an OpError.
    int DoSipLogin(const QString &u, const QString &n, const QString &p) override { Log("DoSipLogin " + u + ' ' + n + ' ' + p); return 9; }
    OpError DoSipLogout(int id) override { return Log(QString("DoSipLogout %1").arg(id)); }
    OpError DoHangup(bool keep, bool soft) override { return Log(QString("DoHangup %1 %2").arg(keep).arg(soft)); }
    OpError DoOffhook() override { return Log("DoOffhook"); }
    OpError UnloadClipBoard(bool f) override { return Log(QString("UnloadClipBoard %1").arg(f)); }
    OpError LoadClipBoard() override { return Log("LoadClipBoard"); }
    OpError HideWindow() override { return Log("HideWindow"); }
    OpError ShowWindow() override { return Log("ShowWindow"); }
    OpError ReleaseAll() override { return Log("ReleaseAll"); }
    void CloseMainForm() override { Log("CloseMainForm"); }
    // The settings table of the test: one secret key.
    bool IsSecretSetting(const QString &key) override { return key.compare("softPhonePassword", Qt::CaseInsensitive) == 0; }
    // The answer of SequencePlaying. It stays as the test sets it: DoStopPlaySequence only logs
    // and does not clear it.
    bool sequence = false;
};

// Keeps replies and notifications in one list, so that their order is checked as well: sipLogin
// has to notify first and reply second.
class RecordingOutput : public LinkOutput {
public:
    QStringList sent; // "reply N text" or "notify text"
    bool handshaked = false;
    // The text is filled in last, so a percent sign in it is not taken for a placeholder.
    void Reply(int slot, const QString &text) override { sent << QString("reply %1 %2").arg(slot).arg(text); }
    void Notify(const QString &text) override { sent << "notify " + text; }
    void SetHandshaked() override { handshaked = true; }
};

// Compared as text and not as parsed JSON, so the blanks and the order of the members count: a
// change of spacing in the dispatcher's replies fails these tests.
const QString kOk1 = "reply 1 {\"type\":4,\"id\":1, \"code\":200, \"body\":{}}";
// Puts the text in without escaping, so it suits only messages free of quotes and backslashes.
QString Error1(const char *d) { return QString("reply 1 {\"type\":4,\"id\":1, \"code\":500, \"body\":{\"error\":\"%1\"}}").arg(d); }

// One message with everything it may cause. Both lists are compared whole, so an empty `calls`
// says that no operation ran and an empty `sent` that the client got no answer.
struct Case {
    const char *name;
    const char *message;
    QStringList calls;
    QStringList sent;
};

class DispatchCases : public testing::TestWithParam<Case> {};

// Each row gets a fresh dispatcher, so no row can depend on a user name or call id left by
// another. The slot is 1, as the expected texts say.
TEST_P(DispatchCases, CallsAndReplies)
{
    RecordingOps ops;
    RecordingOutput out;
    Dispatcher d(out, ops);
    d.ProcessMessage(1, GetParam().message);
    EXPECT_EQ(ops.calls, GetParam().calls);
    EXPECT_EQ(out.sent, GetParam().sent);
}

// kOk1 has to stay above this table: both are built at startup in the order of the file. A bad
// value does not have one effect everywhere. checkDevice with n 40000, beyond the 32767 of a
// qint16, still runs with option 0 and answers "Overflow"; play with minWait "soon" still queues
// the file and answers "Type mismatch"; setSpkVolumn with "loud" runs nothing. In each case the
// reply is a 500. An empty volume counts as not given: nothing runs and the reply is 200.
const Case kCases[] = {
    {"NotJson", "hello", {}, {}},
    {"NoType", "{\"r\":\"hangUp\"}", {}, {}},
    {"TypeIsNoNumber", "{\"t\":\"x\"}", {}, {}},
    {"UnknownType", "{\"t\":9}", {}, {}},
    {"Heartbeat", "{\"t\":3}", {}, {"reply 1 {\"type\":3}"}},
    {"UnknownRouteIsOk", "{\"t\":4,\"r\":\"fly\",\"i\":1}", {}, {kOk1}},
    {"RoutesCompareExactly", "{\"t\":4,\"r\":\"HANGUP\",\"i\":1}", {}, {kOk1}},
    {"MissingIdWritesNull", "{\"t\":4,\"r\":\"fly\"}", {}, {"reply 1 {\"type\":4,\"id\":null, \"code\":200, \"body\":{}}"}},
    {"TextIdIsQuoted", "{\"t\":4,\"r\":\"fly\",\"i\":\"a\\\"\"}", {}, {"reply 1 {\"type\":4,\"id\":\"a\\\"\", \"code\":200, \"body\":{}}"}},
    {"MOneSuppressesReply", "{\"t\":4,\"r\":\"hangUp\",\"i\":1,\"m\":1}", {"DeleteRedialFile", "DoHangup 0 0"}, {}},
    {"MZeroKeepsReply", "{\"t\":4,\"r\":\"offHook\",\"i\":1,\"m\":0}", {"DoOffhook"}, {kOk1}},
    {"ScanDevicesNoReply", "{\"t\":4,\"r\":\"scanDevices\",\"i\":1}", {}, {}},
    {"GetMacNoReply", "{\"t\":4,\"r\":\"getMac\",\"i\":1}", {}, {}},
    {"GetVolumnOwnReplyEvenWithM", "{\"t\":4,\"r\":\"getVolumn\",\"i\":1,\"m\":1}", {},
     {"reply 1 {\"type\":4,\"id\":1, \"code\":200, \"body\":{\"spkVolumn\":7,\"micVolumn\":3}}"}},
    // Number ids come back in the text the client wrote them in.
    {"LongNumberId", "{\"t\":4,\"i\":1234567890123456,\"r\":\"x\"}", {}, {"reply 1 {\"type\":4,\"id\":1234567890123456, \"code\":200, \"body\":{}}"}},
    {"TwentyDigitId", "{\"t\":4,\"i\":12345678901234567890,\"r\":\"x\"}", {}, {"reply 1 {\"type\":4,\"id\":12345678901234567890, \"code\":200, \"body\":{}}"}},
    {"ExponentId", "{\"t\":4,\"i\":1e15,\"r\":\"x\"}", {}, {"reply 1 {\"type\":4,\"id\":1e15, \"code\":200, \"body\":{}}"}},
    {"FractionId", "{\"t\":4,\"i\":-0.50,\"r\":\"x\"}", {}, {"reply 1 {\"type\":4,\"id\":-0.50, \"code\":200, \"body\":{}}"}},
    {"NonJsonNumberIdInPlainForm", "{\"t\":4,\"i\":+7,\"r\":\"x\"}", {}, {"reply 1 {\"type\":4,\"id\":7, \"code\":200, \"body\":{}}"}},
    {"SipLoginIdInBroadcast", "{\"t\":4,\"r\":\"sipLogin\",\"i\":1234567890123456789,\"b\":{\"sipUrl\":\"h\",\"userName\":\"u\",\"password\":\"p\"}}",
     {"DoSipLogin h u p"}, {"notify {\"type\":4, \"id\":1234567890123456789, \"code\":200, \"body\":9}",
                             "reply 1 {\"type\":4,\"id\":1234567890123456789, \"code\":200, \"body\":{}}"}},
    {"MakeCallNumbersPassedAsWritten", "{\"t\":4,\"r\":\"makeCall\",\"i\":1,\"b\":{\"cid\":12345678901234567,\"to\":13800138000123456}}",
     {"DeleteRedialFile", "Queue CallTo CallTo|--|13800138000123456 1"}, {kOk1}},
    {"MakeCall", "{\"t\":4,\"r\":\"makeCall\",\"i\":1,\"b\":{\"cid\":\"c9\",\"to\":\"138-0013\"}}",
     {"DeleteRedialFile", "Queue CallTo CallTo|--|138-0013 1"}, {kOk1}},
    {"MakeCallWithoutBody", "{\"t\":4,\"r\":\"makeCall\",\"i\":1}", {"DeleteRedialFile"}, {Error1("Object required")}},
    {"CheckDeviceOption4", "{\"t\":4,\"r\":\"checkDevice\",\"i\":1,\"b\":{\"n\":4}}", {"CheckDevice 4 1"}, {kOk1}},
    {"CheckDeviceBadOptionRunsAllAnd500", "{\"t\":4,\"r\":\"checkDevice\",\"i\":1,\"b\":{\"n\":\"x\"}}", {"CheckDevice 0 1"}, {Error1("Type mismatch")}},
    {"CheckDeviceOptionOverflow", "{\"t\":4,\"r\":\"checkDevice\",\"i\":1,\"b\":{\"n\":40000}}", {"CheckDevice 0 1"}, {Error1("Overflow")}},
    {"SetPlayVolumn", "{\"t\":4,\"r\":\"setPlayVolumn\",\"i\":1,\"b\":{\"volumn\":\"12.5\"}}", {"SetPlayLevel 12"}, {kOk1}},
    {"SetMicVolumnNotGiven", "{\"t\":4,\"r\":\"setMicVolumn\",\"i\":1,\"b\":{\"volumn\":\"\"}}", {}, {kOk1}},
    {"SetSpkVolumnBad", "{\"t\":4,\"r\":\"setSpkVolumn\",\"i\":1,\"b\":{\"volumn\":\"loud\"}}", {}, {Error1("Type mismatch")}},
    // Numbers given as text are decimal: sign, point and exponent, blanks around them.
    {"SetMicVolumnDecimalText", "{\"t\":4,\"r\":\"setMicVolumn\",\"i\":1,\"b\":{\"volumn\":\" +1.6e1 \"}}", {"SetMicVolumn 16"}, {kOk1}},
    {"SetMicVolumnHexIsTypeMismatch", "{\"t\":4,\"r\":\"setMicVolumn\",\"i\":1,\"b\":{\"volumn\":\"0x10\"}}", {}, {Error1("Type mismatch")}},
    {"SetMicVolumnInfinityIsTypeMismatch", "{\"t\":4,\"r\":\"setMicVolumn\",\"i\":1,\"b\":{\"volumn\":\"inf\"}}", {}, {Error1("Type mismatch")}},
    {"SetMicVolumnCommaIsTypeMismatch", "{\"t\":4,\"r\":\"setMicVolumn\",\"i\":1,\"b\":{\"volumn\":\"1,5\"}}", {}, {Error1("Type mismatch")}},
    {"SetMicVolumnHugeIsOverflow", "{\"t\":4,\"r\":\"setMicVolumn\",\"i\":1,\"b\":{\"volumn\":\"1e400\"}}", {}, {Error1("Overflow")}},
    {"SetConfig", "{\"t\":4,\"r\":\"setConfig\",\"i\":1,\"b\":{\"config\":{\"a\":1,\"b\":2}}}", {"MergeConfig 2", "ApplyConfig 1 0"}, {kOk1}},
    {"SetConfigWithoutConfigStillApplies", "{\"t\":4,\"r\":\"setConfig\",\"i\":1,\"b\":{}}", {"ApplyConfig 1 0"}, {kOk1}},
    {"SetSessionConfigChangesNothing", "{\"t\":4,\"r\":\"setSessionConfig\",\"i\":1,\"b\":{\"x\":1}}", {}, {kOk1}},
    {"SendDtmf", "{\"t\":4,\"r\":\"sendDTMF\",\"i\":1,\"b\":{\"dtmf\":\"12#\"}}", {"SendDTMF 12#"}, {kOk1}},
    {"PlayWithoutFileDoesNothing", "{\"t\":4,\"r\":\"play\",\"i\":1,\"b\":{}}", {}, {kOk1}},
    {"PlayDefaults", "{\"t\":4,\"r\":\"play\",\"i\":1,\"b\":{\"file\":\"a.wav\"}}", {"Queue DoPlay DoPlay|--|a.wav|--|True|--|False 1"}, {kOk1}},
    {"PlayAllParams", "{\"t\":4,\"r\":\"play\",\"i\":1,\"b\":{\"file\":\"a.wav\",\"online\":\"FALSE\",\"overlap\":1,\"minWait\":900}}",
     {"SetAsrMinWait 900", "Queue DoPlay DoPlay|--|a.wav|--|False|--|True 1"}, {kOk1}},
    {"PlayBadMinWaitCountsAsZero", "{\"t\":4,\"r\":\"play\",\"i\":1,\"b\":{\"file\":\"a.wav\",\"minWait\":\"soon\"}}",
     {"Queue DoPlay DoPlay|--|a.wav|--|True|--|False 1"}, {Error1("Type mismatch")}},
    {"Pause", "{\"t\":4,\"r\":\"pause\",\"i\":1}", {"Queue DoPausePlay DoPausePlay 1"}, {kOk1}},
    {"Resume", "{\"t\":4,\"r\":\"resume\",\"i\":1}", {"Queue DoResumePlay DoResumePlay 1"}, {kOk1}},
    {"StopPlay", "{\"t\":4,\"r\":\"stopPlay\",\"i\":1,\"b\":{\"noDelay\":true}}", {"DoStopPlay  1 0 0"}, {kOk1}},
    {"SipLoginBroadcastsThenReplies", "{\"t\":4,\"r\":\"sipLogin\",\"i\":1,\"b\":{\"sipUrl\":\"h\",\"userName\":\"u\",\"password\":\"p\"}}",
     {"DoSipLogin h u p"}, {"notify {\"type\":4, \"id\":1, \"code\":200, \"body\":9}", kOk1}},
    {"SipLogout", "{\"t\":4,\"r\":\"sipLogout\",\"i\":1,\"b\":{\"accId\":3}}", {"DoSipLogout 3"}, {kOk1}},
    {"HangUpSoft", "{\"t\":4,\"r\":\"hangUp\",\"i\":1,\"b\":{\"soft\":\"true\"}}", {"DeleteRedialFile", "DoHangup 0 1"}, {kOk1}},
    {"Unload", "{\"t\":4,\"r\":\"unload\",\"i\":1}", {"ReleaseAll"}, {kOk1}},
    {"UnloadClipCall", "{\"t\":4,\"r\":\"unloadClipCall\",\"i\":1}", {"UnloadClipBoard 0"}, {kOk1}},
    {"LoadClipCall", "{\"t\":4,\"r\":\"loadClipCall\",\"i\":1}", {"LoadClipBoard"}, {kOk1}},
    {"HideShow", "{\"t\":4,\"r\":\"hide\",\"i\":1}\r\n", {"HideWindow"}, {kOk1}},
};

// gtest builds the test's name from the row's, so a new row needs a unique one made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DispatchCases, testing::ValuesIn(kCases), [](const auto &info) { return std::string(info.param.name); });

TEST(Dispatch, FailedOperationGives500AndTheRowGoesOn)
{
    RecordingOps ops;
    // The quotes are there to show that the error text is escaped when it is written into the
    // reply.
    ops.failure = QString("device \"busy\"");
    RecordingOutput out;
    Dispatcher d(out, ops);
    // Slot 2 and id 5 differ, so a reply that mixed them up would not match.
    d.ProcessMessage(2, "{\"t\":4,\"r\":\"hangUp\",\"i\":5}");
    // The first operation already fails, yet the hang-up still runs; both failures end in a single
    // 500 reply.
    EXPECT_EQ(ops.calls, (QStringList{"DeleteRedialFile", "DoHangup 0 0"}));
    EXPECT_EQ(out.sent, QStringList{"reply 2 {\"type\":4,\"id\":5, \"code\":500, \"body\":{\"error\":\"device \\\"busy\\\"\"}}"});
}

TEST(Dispatch, StopPlayDuringSequenceStopsTheSequence)
{
    RecordingOps ops;
    ops.sequence = true;
    RecordingOutput out;
    Dispatcher d(out, ops);
    // Without a file name the request is for the running sequence.
    d.ProcessMessage(1, "{\"t\":4,\"r\":\"stopPlay\",\"i\":1}");
    // A file name sends the request to DoStopPlay, although the sequence still counts as playing.
    d.ProcessMessage(1, "{\"t\":4,\"r\":\"stopPlay\",\"i\":1,\"b\":{\"file\":\"x.wav\"}}");
    EXPECT_EQ(ops.calls, (QStringList{"DoStopPlaySequence", "DoStopPlay x.wav 0 0 0"}));
}

TEST(Dispatch, HandshakeLoginAndCallId)
{
    RecordingOps ops;
    RecordingOutput out;
    // One dispatcher for the whole test, because the user name and the call id have to last from
    // one message to the next.
    Dispatcher d(out, ops);
    d.ProcessMessage(3, "{\"t\":0,\"b\":{\"user\":\"alice\"}}");
    // Type 2 is answered twice, with a type 3 message and then with onMessage, which together with
    // the handshake's reply makes three.
    d.ProcessMessage(3, "{\"t\":2}");
    EXPECT_TRUE(out.handshaked);
    EXPECT_EQ(d.UserName(), "alice");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(out.sent.size(), 3);
    EXPECT_EQ(out.sent[0], "reply 3 {\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
    EXPECT_EQ(out.sent[1], "reply 3 {\"type\":3}");
    // Only the beginning is compared, since the version text that follows may change.
    EXPECT_TRUE(out.sent[2].startsWith("reply 3 {\"type\":4,\"route\":\"onMessage\", \"code\":200, \"body\":{\"version\":\""));

    // A handshake without a body: empty user name, still answered.
    d.ProcessMessage(3, "{\"t\":0}");
    // The second handshake replaces "alice" with an empty name instead of keeping it.
    EXPECT_EQ(d.UserName(), "");
    EXPECT_EQ(out.sent.size(), 4);

    // makeCall without cid keeps the previous one.
    d.ProcessMessage(3, "{\"t\":4,\"r\":\"makeCall\",\"i\":1,\"b\":{\"cid\":\"first\",\"to\":\"1\"}}");
    d.ProcessMessage(3, "{\"t\":4,\"r\":\"makeCall\",\"i\":2,\"b\":{\"to\":\"2\"}}");
    EXPECT_EQ(d.Cid(), "first");
    // A number cid is kept as the client wrote it, for the notifications that carry it.
    d.ProcessMessage(3, "{\"t\":4,\"r\":\"makeCall\",\"i\":3,\"b\":{\"cid\":1e15,\"to\":\"2\"}}");
    // Reading the number and writing it again could give 1000000000000000; the client's own
    // spelling has to survive.
    EXPECT_EQ(d.Cid(), "1e15");
    d.ProcessMessage(3, "{\"t\":4,\"r\":\"makeCall\",\"i\":4,\"b\":{\"cid\":98765432109876543,\"to\":\"2\"}}");
    // Too large and odd to be held exactly in a double, so a conversion on the way would change
    // its last digits.
    EXPECT_EQ(d.Cid(), "98765432109876543");
}

TEST(Dispatch, CheckDeviceStoresTheSerial)
{
    RecordingOps ops;
    RecordingOutput out;
    Dispatcher d(out, ops);
    d.ProcessMessage(1, "{\"t\":4,\"r\":\"checkDevice\",\"i\":1,\"b\":{\"s\":\"SN42\"}}");
    // Startup() is shared by the whole process and not part of the dispatcher, so this serial
    // stays set after the test.
    EXPECT_EQ(Startup().deviceSerial, "SN42");
    // The message gives no n, so the check runs with option 0.
    EXPECT_EQ(ops.calls, QStringList{"CheckDevice 0 1"});
}

// Every text parameter has a longest value (valuelimits.h): at it the value is
// taken, one character more and it is refused as the wrong type, the rest of the
// row going on.
struct LimitCase {
    const char *name;
    const char *route;
    const char *key;
    int limit;
};

class ParameterLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(ParameterLimits, TheLongestValueIsTakenALongerOneRefused)
{
    const LimitCase &c = GetParam();
    // Tries both sides of the limit: with a limit of 10, a value of 10 characters has to get
    // through and one of 11 has to be refused.
    for (const int length : {c.limit, c.limit + 1}) {
        RecordingOps ops;
        RecordingOutput out;
        Dispatcher d(out, ops);
        // The serial outlives the dispatcher, so one left by an earlier test has to go before the
        // check below reads it.
        Startup().deviceSerial.clear();
        // A digit is valid in a phone number, in DTMF, in a name and in a file name, so only the
        // length can be the reason for a refusal.
        const QString value(length, '7');
        d.ProcessMessage(1, QString("{\"t\":4,\"r\":\"%1\",\"i\":1,\"b\":{\"%2\":\"%3\"}}").arg(c.route, c.key, value));
        // A value can end up in three places: in an operation's arguments (to, dtmf, file), in the
        // call id, or in the startup serial. A value cut down to the limit would not count as
        // taken, because the full text is looked for.
        const bool taken = ops.calls.join('\n').contains(value) || d.Cid() == value || Startup().deviceSerial == value;
        EXPECT_EQ(taken, length == c.limit) << length;
        ASSERT_FALSE(out.sent.isEmpty());
        // The reply is the last thing sent, whatever came before it.
        EXPECT_EQ(out.sent.back(), length == c.limit ? kOk1 : Error1("Type mismatch")) << length;
    }
}

// The limits are the constants themselves, so the test follows a change of their values; a new
// text parameter needs a row of its own.
INSTANTIATE_TEST_SUITE_P(Table, ParameterLimits,
                         testing::Values(LimitCase{"NumberToCall", "makeCall", "to", kMaxNumberChars},
                                         LimitCase{"CallId", "makeCall", "cid", kMaxNameChars},
                                         LimitCase{"Digits", "sendDTMF", "dtmf", kMaxNumberChars},
                                         LimitCase{"Serial", "checkDevice", "s", kMaxNameChars},
                                         LimitCase{"FileToPlay", "play", "file", kMaxTextChars}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Dispatch, AnIdLongerThanANameIsNotWrittenBack)
{
    // An id that is one character too long does not stop the request: offHook still runs, but the
    // reply is a 500 and carries null, so the client cannot match it to its request by id.
    for (const int length : {kMaxNameChars, kMaxNameChars + 1}) {
        RecordingOps ops;
        RecordingOutput out;
        Dispatcher d(out, ops);
        const QString id(length, 'i');
        d.ProcessMessage(1, "{\"t\":4,\"r\":\"offHook\",\"i\":\"" + id + "\"}");
        EXPECT_EQ(ops.calls, QStringList{"DoOffhook"}) << "the row runs";
        EXPECT_EQ(out.sent, QStringList{length == kMaxNameChars
                                            ? "reply 1 {\"type\":4,\"id\":\"" + id + "\", \"code\":200, \"body\":{}}"
                                            : "reply 1 {\"type\":4,\"id\":null, \"code\":500, \"body\":{\"error\":\"Type mismatch\"}}"});
    }
}

// A member is secret when the request table or the settings table says so, and
// only then: no word in a key makes it secret.
TEST(Dispatch, SecretMembersAreThoseOfTheTables)
{
    RecordingOps ops;
    RecordingOutput out;
    Dispatcher d(out, ops);
    // "password" is not known to the settings double, so it has to come from the request table,
    // while "softPhonePassword" comes from RecordingOps::IsSecretSetting. Both have to match in
    // either case.
    for (const char *key : {"password", "PASSWORD", "softPhonePassword", "SOFTPHONEPASSWORD"})
        EXPECT_TRUE(d.IsSecretMember(key)) << key;
    // Near misses: "passwordHint", "keyboard" and "secretary" contain telling words, and
    // "softPhoneUserName" resembles the secret setting, but none of them is in a table as secret.
    // The empty key is not secret either.
    for (const char *key : {"quality", "sipUrl", "userName", "cid", "", "passwordHint", "keyboard", "secretary", "softPhoneUserName"})
        EXPECT_FALSE(d.IsSecretMember(key)) << key;
}

// The child's exit code carries the result, 0 when nothing was sent and 1 when a reply went out,
// because a failed EXPECT inside the child would not reach the parent.
TEST(Dispatch, CloseEndsWithoutReply)
{
    // Closing sets the process-wide exit flag: run it in a child process.
    EXPECT_EXIT(
        {
            class ExitingOps : public RecordingOps {
                // Replaces the version that only logs, so that the exit flag is set by the time
                // the operation returns to the dispatcher.
                void CloseMainForm() override { SetExiting(); }
            } ops;
            RecordingOutput out;
            Dispatcher d(out, ops);
            d.ProcessMessage(1, "{\"t\":4,\"r\":\"close\",\"i\":1}");
            std::exit(out.sent.isEmpty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
