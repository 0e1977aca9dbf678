// dispatch.cpp - message types and the request table.
#include "dispatch.h"

#include "log.h"
#include "protocol.h"
#include "pumpwait.h"
#include "secrets.h"
#include "startup.h"
#include "valuelimits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

const char *const kObjectRequired = "Object required";

// The longest text of each kind of parameter (valuelimits.h); any other: text.
struct ParameterLimit {
    const char *key;
    int chars;
};
const ParameterLimit kParameterLimits[] = {
    {"to", kMaxNumberChars},     {"dtmf", kMaxNumberChars}, {"cid", kMaxNameChars},    {"s", kMaxNameChars},
    {"sipUrl", kMaxNameChars},   {"userName", kMaxNameChars}, {"password", kMaxNameChars},
};

int LimitOf(const char *key)
{
    for (const ParameterLimit &limit : kParameterLimits)
        if (qstrcmp(limit.key, key) == 0)
            return limit.chars;
    return kMaxTextChars;
}

enum class Ends { WithReply, Silently }; // Silently: no generic reply, no "Leave" line

// Number conversion of a parameter's text: a decimal number (DecimalNumber),
// fractions rounded half to even; any other text is "Type mismatch".
std::optional<double> ToNumber(const QString &text, OpError &error)
{
    const auto value = DecimalNumber(text);
    if (!value) {
        error = QLatin1String(kTypeMismatch);
        return std::nullopt;
    }
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. Range checks see the rounded
    // value: 32767.4 still fits a qint16, 32767.5 becomes 32768 and does not.
    return std::nearbyint(*value);
}

} // namespace

// One request being handled: the body, the parameter readers and the last error.
struct RowContext {
    // The struct stands outside the unnamed namespace because Dispatcher's friend declaration
    // names the global RowContext; without that match ops(), out() and cid() could not reach the
    // private members.
    Dispatcher &d;
    int slot;
    QString id;
    JsonValue body;
    // Empty while nothing has failed. A later failure replaces an earlier one, and a later success
    // does not clear it.
    OpError error;

    LinkOperations &ops() { return d.ops_; }
    LinkOutput &out() { return d.out_; }
    QString &cid() { return d.cid_; }

    // Records the failure of a step; the row goes on.
    void Check(const OpError &failure)
    {
        if (failure)
            error = failure;
    }

    std::optional<QString> Text(const char *key)
    {
        if (!body.IsObject()) {
            error = QLatin1String(kObjectRequired);
            return std::nullopt;
        }
        auto text = body[QLatin1String(key)].Text();
        if (text && text->size() > LimitOf(key))
            text.reset();
        if (!text)
            error = QLatin1String(kTypeMismatch);
        return text;
    }

    // Text, but a number in the text the client wrote it in: for values that are
    // passed on (call ids, numbers to call) rather than computed with.
    std::optional<QString> Passed(const char *key)
    {
        // Text shortens large numbers to 15 digits: 12345678901234567890 would come out as
        // 1.23456789012346e+19. Literal keeps the digits as sent.
        auto text = Text(key);
        const JsonValue value = body[QLatin1String(key)];
        if (text && value.IsNumber())
            text = value.Literal();
        return text;
    }

    // Given: the value's text is not empty.
    bool Given(const char *key)
    {
        // Asking can itself record an error, since Text does so for a body that is no object and
        // for an object or array value.
        const auto text = Text(key);
        return text && !text->isEmpty();
    }

    // Reads a parameter as a whole number of type Int. Empty text is no number, so a missing key
    // ends as "Type mismatch" here unless the caller checked Given.
    template <typename Int>
    std::optional<Int> Number(const char *key)
    {
        const auto text = Text(key);
        if (!text)
            return std::nullopt;
        const auto value = ToNumber(*text, error);
        if (!value)
            return std::nullopt;
        // The check has to come before the cast, because casting a double that does not fit the
        // integer type is undefined. For qint16, 40000 ends here as "Overflow".
        if (*value < std::numeric_limits<Int>::min() || *value > std::numeric_limits<Int>::max()) {
            error = QLatin1String(kOverflow);
            return std::nullopt;
        }
        return Int(*value);
    }

    // Accepts the words true and false in any case, which also covers JSON booleans, since their
    // text is "True" or "False". Other text must be a number and is rounded first, so 0.4 counts
    // as false and 0.6 as true.
    std::optional<bool> Bool(const char *key)
    {
        const auto text = Text(key);
        if (!text)
            return std::nullopt;
        if (text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        const auto value = ToNumber(*text, error);
        if (!value)
            return std::nullopt;
        return *value != 0;
    }

    // An optional parameter: missing (or no body at all) gives the default; a given
    // value that cannot be read keeps the default and records the error.
    template <typename T, typename Read>
    T Or(const char *key, T fallback, Read read)
    {
        // The body is tested before Given so that a request without a body takes its defaults
        // without recording "Object required".
        if (!body.IsObject() || !Given(key))
            return fallback;
        return read(key).value_or(fallback);
    }
    bool BoolOr(const char *key, bool fallback) { return Or(key, fallback, [this](const char *k) { return Bool(k); }); }
    QString TextOr(const char *key, const QString &fallback) { return Or(key, fallback, [this](const char *k) { return Text(k); }); }
    qint16 Int16Or(const char *key, qint16 fallback) { return Or(key, fallback, [this](const char *k) { return Number<qint16>(k); }); }
};

namespace {

QString Flag(bool b) { return QLatin1String(b ? "True" : "False"); }

// Deferred-command text: fields joined by "|--|".
QString Command(const QStringList &fields) { return fields.join(QStringLiteral("|--|")); }

Ends SetPlayVolumn(RowContext &c)
{
    // Given keeps a missing volume from reaching Number, which would report the empty text as
    // "Type mismatch". The level then stays as it is.
    if (c.Given("volumn"))
        if (const auto v = c.Number<qint32>("volumn"))
            c.Check(c.ops().SetPlayLevel(*v));
    return Ends::WithReply;
}

Ends CheckDevice(RowContext &c)
{
    // A given serial is stored in the start-up settings before the check runs; a missing one
    // leaves the stored serial alone.
    const QString serial = c.TextOr("s", QString());
    if (!serial.isEmpty())
        Startup().deviceSerial = serial;
    if (ExecutableName() == QLatin1String("plix")) {
        c.Check(c.ops().CheckDevice(2, false));
        return Ends::WithReply;
    }
    const qint16 n = c.Int16Or("n", 0); // missing or unreadable: all devices
    c.Check(c.ops().CheckDevice(n, true));
    return Ends::WithReply;
}

Ends MakeCall(RowContext &c)
{
    // Without a call id in the request the one from an earlier makeCall stays in place.
    if (c.Given("cid"))
        if (const auto cid = c.Passed("cid"))
            c.cid() = *cid;
    c.Check(c.ops().DeleteRedialFile());
    // For the number 1001 the queued text is "CallTo|--|1001".
    if (const auto to = c.Passed("to"))
        c.Check(c.ops().QueueDeferred(QStringLiteral("CallTo"), Command({QStringLiteral("CallTo"), *to}), 1));
    return Ends::WithReply;
}

// Sends its own reply with both volumes and so ends Silently; a generic reply would be a second
// answer to the same id. The m field has no effect on this route.
Ends GetVolumn(RowContext &c)
{
    const int spk = c.ops().GetSpkVolumn();
    const int mic = c.ops().GetMicVolumn();
    c.out().Reply(c.slot, VolumeReply(c.id, spk, mic));
    return Ends::Silently;
}

Ends SetConfig(RowContext &c)
{
    // Exists separates a missing config, which is accepted, from one that is null or another
    // non-object, which is "Type mismatch".
    if (c.body.IsObject() && c.body.Object().Exists(QStringLiteral("config"))) {
        const JsonValue config = c.body[QStringLiteral("config")];
        if (config.IsObject())
            c.Check(c.ops().MergeConfig(config.Object()));
        else
            c.error = QLatin1String(kTypeMismatch);
    } else if (!c.body.IsObject()) {
        c.error = QLatin1String(kObjectRequired);
    }
    // Runs in every case, also after a failed merge or a bad body; a failure here replaces the
    // earlier error.
    c.Check(c.ops().ApplyConfig(true, false));
    return Ends::WithReply;
}

Ends Nothing(RowContext &) { return Ends::WithReply; }
Ends NoReply(RowContext &) { return Ends::Silently; }

// The setter is a template argument, so each instance is a plain function that fits Row::run.
template <OpError (LinkOperations::*Set)(int)>
Ends SetVolumn(RowContext &c)
{
    if (c.Given("volumn"))
        if (const auto v = c.Number<qint32>("volumn"))
            c.Check((c.ops().*Set)(*v));
    return Ends::WithReply;
}

Ends SendDtmf(RowContext &c)
{
    if (c.Given("dtmf"))
        if (const auto dtmf = c.Text("dtmf"))
            c.Check(c.ops().SendDTMF(*dtmf));
    return Ends::WithReply;
}

Ends Play(RowContext &c)
{
    if (!c.Given("file"))
        return Ends::WithReply;
    const QString file = c.Text("file").value_or(QString());
    const bool online = c.BoolOr("online", true);
    const bool overlap = c.BoolOr("overlap", false);
    const qint16 minWait = c.Int16Or("minWait", 0);
    // Values of 1 or less, including the default 0, leave the wait setting untouched.
    if (minWait > 1)
        c.Check(c.ops().SetAsrMinWait(minWait));
    VerboseLine(QStringLiteral("Request Play, file:") + file + QStringLiteral(", minWait:") + QString::number(minWait));
    // The order of the fields is part of the command: file, online, overlap, as in
    // "DoPlay|--|a.wav|--|True|--|False".
    c.Check(c.ops().QueueDeferred(QStringLiteral("DoPlay"), Command({QStringLiteral("DoPlay"), file, Flag(online), Flag(overlap)}), 1));
    return Ends::WithReply;
}

template <const char *Name>
Ends Queue(RowContext &c)
{
    c.Check(c.ops().QueueDeferred(QLatin1String(Name), QLatin1String(Name), 1));
    return Ends::WithReply;
}
// A string literal cannot be a template argument, so the command names are arrays at namespace
// scope.
constexpr char kPause[] = "DoPausePlay";
constexpr char kResume[] = "DoResumePlay";

Ends StopPlay(RowContext &c)
{
    const QString file = c.TextOr("file", QString());
    const bool noDelay = c.BoolOr("noDelay", false);
    // The whole sequence is stopped only when no file was named and a sequence is playing; a named
    // file goes to DoStopPlay even during a sequence.
    if (!file.isEmpty() || !c.ops().SequencePlaying())
        c.Check(c.ops().DoStopPlay(file, noDelay, false, false));
    else
        c.Check(c.ops().DoStopPlaySequence());
    return Ends::WithReply;
}

Ends SipLogin(RowContext &c)
{
    const auto url = c.Text("sipUrl");
    const auto user = c.Text("userName");
    const auto password = c.Text("password");
    // No login is tried when one of the three texts is unreadable, and the result is then 0. The
    // result goes out through Notify to every client; the requester also gets the generic reply.
    const int result = url && user && password ? c.ops().DoSipLogin(*url, *user, *password) : 0;
    c.out().Notify(SipLoginReply(c.id, result));
    return Ends::WithReply;
}

Ends SipLogout(RowContext &c)
{
    // Unlike the volume routes, a missing accId is an error here: its empty text is no number, so
    // no logout happens.
    if (const auto accId = c.Number<qint32>("accId"))
        c.Check(c.ops().DoSipLogout(*accId));
    return Ends::WithReply;
}

Ends HangUp(RowContext &c)
{
    c.Check(c.ops().DeleteRedialFile());
    // An unreadable soft still hangs up, with false, while the reply reports the error.
    const bool soft = c.BoolOr("soft", false);
    c.Check(c.ops().DoHangup(false, soft));
    return Ends::WithReply;
}

// Serves operations without arguments. The body is never read, so these routes work without one.
template <OpError (LinkOperations::*Op)()>
Ends Call(RowContext &c)
{
    c.Check((c.ops().*Op)());
    return Ends::WithReply;
}

Ends UnloadClipCall(RowContext &c)
{
    c.Check(c.ops().UnloadClipBoard(false));
    return Ends::WithReply;
}

// The line's current state to the requester alone, then the generic reply: a
// client that connects while a call is up learns where the line stands.
Ends GetCallState(RowContext &c)
{
    const QString state = c.ops().CurrentStateNotification();
    if (!state.isEmpty())
        c.out().Reply(c.slot, state);
    return Ends::WithReply;
}

Ends Close(RowContext &c)
{
    // Events are processed during the wait, so other work of the event loop can run before the
    // form closes.
    PumpWait(500);
    c.ops().CloseMainForm();
    return Ends::WithReply;
}

struct Row {
    const char *route;
    Ends (*run)(RowContext &);
    const char *secret = nullptr; // a parameter whose value is never logged
};

// The request table: route (compared exactly), what it does, and the parameter
// that carries a secret.
const Row kRequests[] = {
    {"scanDevices", NoReply},
    {"getMac", NoReply},
    {"setPlayVolumn", SetPlayVolumn},
    {"checkDevice", CheckDevice},
    {"makeCall", MakeCall},
    {"getVolumn", GetVolumn},
    {"setConfig", SetConfig},
    {"setSessionConfig", Nothing},
    {"setMicVolumn", SetVolumn<&LinkOperations::SetMicVolumn>},
    {"setSpkVolumn", SetVolumn<&LinkOperations::SetSpkVolumn>},
    {"sendDTMF", SendDtmf},
    {"play", Play},
    {"pause", Queue<kPause>},
    {"resume", Queue<kResume>},
    {"stopPlay", StopPlay},
    {"sipLogin", SipLogin, "password"},
    {"sipLogout", SipLogout},
    {"unload", Call<&LinkOperations::ReleaseAll>},
    {"unloadClipCall", UnloadClipCall},
    {"loadClipCall", Call<&LinkOperations::LoadClipBoard>},
    {"hangUp", HangUp},
    {"offHook", Call<&LinkOperations::DoOffhook>},
    {"hide", Call<&LinkOperations::HideWindow>},
    {"show", Call<&LinkOperations::ShowWindow>},
    {"close", Close},
    {"getCallState", GetCallState},
};

// m present and not 0 (a value that is no number counts as present).
bool SuppressReply(const JsonValue &m)
{
    // Missing, null or empty m gives empty text, so the reply is sent; an object or array has no
    // text and suppresses it. Further on, 0 and false send the reply, while 1 or "yes" suppress
    // it.
    const auto text = m.Text();
    if (!text || text->isEmpty())
        return !text.has_value();
    if (text->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    OpError ignored;
    const auto number = ToNumber(*text, ignored);
    return !number || *number != 0;
}

} // namespace

bool Dispatcher::IsSecretMember(const QString &key)
{
    for (const Row &row : kRequests)
        if (row.secret && key.compare(QLatin1String(row.secret), Qt::CaseInsensitive) == 0)
            return true;
    return ops_.IsSecretSetting(key);
}

void Dispatcher::ProcessMessage(int slot, const QString &text)
{
    const QString shown = MaskSecrets(text, [this](const QString &key) { return IsSecretMember(key); });
    VerboseLine(QStringLiteral("Enter ProcessMessage, msg=") + shown);
    const auto msg = ParseJson(text);
    if (!msg) {
        VerboseLine(QStringLiteral("Leave ProcessMessage, message is not a valid json string"));
        return;
    }
    OpError ignored;
    const auto typeText = (*msg)[QStringLiteral("t")].Text();
    const auto type = typeText && !typeText->isEmpty() ? ToNumber(*typeText, ignored) : std::nullopt;
    if (!type) {
        VerboseLine(QStringLiteral("Leave ProcessMessage, not a valid message"));
        return;
    }
    const JsonValue body = (*msg)[QStringLiteral("b")];
    switch (int(*type)) {
    case 0:
        showMsg(QStringLiteral("客户端 ") + QString::number(slot) + QStringLiteral("已握手连接"), true);
        userName_ = body[QStringLiteral("user")].Text().value_or(QString());
        out_.Reply(slot, HandshakeReply());
        out_.SetHandshaked();
        break;
    case 2:
        showMsg(QStringLiteral("客户端已成功登录,用户:") + userName_, true);
        out_.Reply(slot, ShortReply());
        showMsg(QStringLiteral("服务版本:") + ServiceVersion(), true);
        out_.Reply(slot, VersionMessage(ServiceVersion()));
        break;
    case 3:
        out_.Reply(slot, ShortReply());
        break;
    case 4: {
        const JsonValue i = (*msg)[QStringLiteral("i")];
        RowContext c{*this, slot, RequestId(i), body, std::nullopt};
        if (i.Text().value_or(QString()).size() > kMaxNameChars) { // not written back
            c.id = RequestId(JsonValue());
            c.error = QLatin1String(kTypeMismatch);
        }
        const QString route = (*msg)[QStringLiteral("r")].Text().value_or(QString());
        Ends ends = Ends::WithReply;
        for (const Row &row : kRequests)
            if (route == QLatin1String(row.route)) {
                ends = row.run(c);
                break;
            }
        if (ends == Ends::Silently)
            return;
        if (Exiting()) // the service is going away: nobody waits for the reply
            break;
        if (!SuppressReply((*msg)[QStringLiteral("m")]))
            out_.Reply(slot, c.error ? ErrorReply(c.id, *c.error) : OkReply(c.id));
        break;
    }
    default:
        break;
    }
    VerboseLine(QStringLiteral("Leave ProcessMessage, msg=") + shown);
}

QString ExecutableName()
{
    // completeBaseName cuts at the last dot only: "plix.exe" gives "plix", "plix.1.exe" gives
    // "plix.1".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}
