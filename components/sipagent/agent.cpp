#include "agent.h"

#include "audiotap.h"
#include "cardlink.h"
#include "agentcodepage.h"
#include "dtmf.h"
#include "agentevents.h"
#include "internals.h"
#include "levels.h"
#include "nullcard.h"
#include "outbox.h"
#include "outcome.h"
#include "stackloop.h"
#include "stackstart.h"
#include "status.h"
#include "timers.h"
#include "worker.h"

#include <linphone/core.h>
#include <linphone/logging.h>
#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/mssndcard.h>
#include <ortp/telephonyevents.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace sipagent {

namespace {

using Clock = std::chrono::steady_clock;

// The stack steps every 10 ms while a call is being set up or ended, or the
// host has just asked for something, and every 40 ms while the line's call
// talks: the stack's timer in a call, the one that handles the media events
// (received digits, RTCP), is due every 20 ms and is served by the next step,
// so such events and the far end's SIP wait at most one step. Otherwise the
// worker waits in the stack's own loop (StackLoopWait), which serves its
// sockets and timers when they are due: an incoming INVITE or a registrar's
// answer ends the wait at once (the stack's callback wakes the worker), and
// the idle step only bounds what the core does outside that loop. Between the
// steps of a call the worker waits on its wake-up alone: each step runs the
// stack's loop once without waiting, and waiting in it would add a wake-up for
// every timer of the stack that falls between two steps.
constexpr auto kStepInterval = std::chrono::milliseconds(10);
constexpr auto kTalkStepInterval = std::chrono::milliseconds(40);
constexpr auto kIdleStepInterval = std::chrono::seconds(5);
// Idle without the stack's loop (internals.h), the worker polls: an incoming
// INVITE waits at most this long.
constexpr auto kPolledIdleInterval = std::chrono::milliseconds(50);
constexpr auto kBusyAfterRequest = std::chrono::seconds(1);
constexpr auto kToneLinger = std::chrono::seconds(1);
constexpr int kIncomingRingSeconds = 600;
constexpr int kRegistrationExpires = 300;
constexpr int kRinging = 180;
constexpr int kSessionProgress = 183;
constexpr int kDecline = 603;
constexpr int kBusyHere = 486;
// A path no folder can have (a file is no folder): the media library loads no plugin.
constexpr const char *kNoPluginsFolder = "/dev/null/";
constexpr int kNeverSeconds = 366 * 24 * 3600; // a no-RTP time-out that never comes

// Log lines reach the host through the agent that asked for them.
std::mutex logMutex;
EventOutbox *logOutbox = nullptr;

LogSeverity severityOf(LinphoneLogLevel level)
{
    switch (level) {
    case LinphoneLogLevelFatal: return LogSeverity::Fatal;
    case LinphoneLogLevelError: return LogSeverity::Error;
    case LinphoneLogLevelWarning: return LogSeverity::Warning;
    case LinphoneLogLevelMessage: return LogSeverity::Message;
    case LinphoneLogLevelDebug: return LogSeverity::Debug;
    default: return LogSeverity::Trace;
    }
}

void onLogMessage(LinphoneLoggingService *, const char *, LinphoneLogLevel level, const char *message)
{
    if (!message)
        return;
    std::lock_guard lock(logMutex);
    if (logOutbox)
        logOutbox->push(logEvent(hostLogLevel(severityOf(level)), fromUtf8(message)));
}

void routeLogs(EventOutbox *outbox)
{
    static std::once_flag installed;
    LinphoneLoggingService *service = linphone_logging_service_get();
    std::call_once(installed, [service] {
        LinphoneLoggingServiceCbs *cbs = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(cbs, onLogMessage);
        linphone_logging_service_add_callbacks(service, cbs);
        linphone_logging_service_cbs_unref(cbs);
    });
    linphone_logging_service_set_log_level(service, outbox ? LinphoneLogLevelMessage : LinphoneLogLevelFatal);
    std::lock_guard lock(logMutex);
    logOutbox = outbox;
}

// 0 when the UDP port is free on the address, else the errno of the bind.
int probeUdpPort(const std::string &address, int port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    // inet_pton takes dotted IPv4 addresses; a host name ends here with EINVAL.
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1)
        return EINVAL;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return errno;
    // errno is saved before close, which may change it. The close frees the port again, so another
    // process can still take it before the core binds; createCore checks for that after the start.
    const int rc = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : errno;
    close(fd);
    return rc;
}

// The system's certificate authorities, then those of the extra file.
std::string trustedAuthorities(const std::string &extraFile)
{
    static const char kSystemBundle[] = "/etc/ssl/certs/ca-certificates.crt";
    std::string pem;
    for (const std::string &path : {std::string(kSystemBundle), extraFile}) {
        if (path.empty())
            continue;
        std::ifstream in(path, std::ios::binary);
        pem.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!pem.empty() && pem.back() != '\n')
            pem += '\n';
    }
    return pem;
}

// The RTP session of the call's audio: the owner of its stream's RTP transport.
RtpSession *audioSession(LinphoneCall *call)
{
    for (int i = 0; i < linphone_call_get_stream_count(call); ++i) {
        if (linphone_call_get_stream_type(call, i) != MSAudio)
            continue;
        const RtpTransport *transport = linphone_call_get_meta_rtp_transport(call, i);
        return transport ? transport->session : nullptr;
    }
    return nullptr;
}

// Whether the call's audio negotiated RFC 2833 telephone events: its RTP
// session has a telephone-event payload type to send.
bool telephoneEventsNegotiated(LinphoneCall *call)
{
    RtpSession *session = audioSession(call);
    return session && rtp_session_send_telephone_events_supported(session) >= 0;
}

// Each RTP event the session receives, on the media thread, before the stack
// hears of it (the session signals first, then queues the event for the stack).
void onTelephoneEvent(RtpSession *, void *event, void *tracker, void *)
{
    static_cast<DtmfSourceTracker *>(tracker)->noteRtpEvent(int(reinterpret_cast<intptr_t>(event)));
}

// The tracker hears the call's RTP events; at early media and at every media
// start, either of which may bring a new session.
void trackTelephoneEvents(LinphoneCall *call, DtmfSourceTracker &tracker)
{
    RtpSession *session = audioSession(call);
    if (!session)
        return;
    rtp_session_signal_disconnect_by_callback(session, "telephone-event", &onTelephoneEvent);
    rtp_session_signal_connect(session, "telephone-event", &onTelephoneEvent, &tracker);
}

// The real sound card of one direction: the media layer's default (the sound
// server's device when one runs, PulseAudio or PipeWire through its PulseAudio
// service; else ALSA's), never one of the component's own devices.
MSSndCard *realCard(MSFactory *factory, unsigned capability)
{
    MSSndCardManager *manager = ms_factory_get_snd_card_manager(factory);
    MSSndCard *card = capability == MS_SND_CARD_CAP_CAPTURE ? ms_snd_card_manager_get_default_capture_card(manager)
                                                           : ms_snd_card_manager_get_default_playback_card(manager);
    // A default card that lacks the wanted direction counts as no card, which createCore reports
    // as NoSoundDevice.
    return card && (card->capabilities & capability) ? card : nullptr;
}

// The caller of an incoming call as the host reads it (callerText).
std::string callerOf(const LinphoneAddress *address)
{
    if (!address)
        return {};
    char *uri = linphone_address_as_string_uri_only(address);
    const char *name = linphone_address_get_display_name(address);
    std::string out = callerText(name ? name : "", uri ? uri : "");
    bctbx_free(uri);
    return out;
}

struct CallRecord {
    int id = 0;
    int account = -1;
    LinphoneCall *call = nullptr;
    bool incoming = false;
    bool answered = false; // a final response beyond 100 Trying or a provisional came
    bool connected = false;
    bool connectPending = false; // answered, not yet told: the stack may still refuse the answer
    bool answerRefused = false;
    // Set before the stack is told to end the call, since the end may be reported from within that
    // request.
    bool hungUpLocally = false;
    // Set by step when an outgoing call got no sign of life in time; it also keeps step from
    // ending the call twice.
    bool timedOut = false;
    // From the end of the call until its release the record stays in the map, but findCall and
    // currentCall pass over it.
    bool ended = false;
    // The SIP status sent by decline, 0 when the call was not declined here.
    int declinedWith = 0;
    // The invite timeout in step counts from the moment the record is made.
    Clock::time_point started = Clock::now();
};

class LinphoneAgent final : public Agent {
public:
    explicit LinphoneAgent(const AgentOptions &options)
        : options_(options), outbox_(options.sink),
          tap_(options.clock16k ? 16000 : 8000, [this](const std::string &path) { outbox_.push(filePlayedEvent(path)); },
               [this](const std::string &, int err) {
                   outbox_.push(errorEvent(osError(err), FailedOperation::WriteRecording, std::strerror(err)));
               })
    {
    }

    ~LinphoneAgent() override
    {
        worker_.stop([this] { destroyCore(); });
        routeLogs(nullptr);
    }

    // A call to the worker counts as the host asking for something: the stack
    // steps quickly for a while after it.
    template <typename F>
    void onWorker(F &&task)
    {
        worker_.call([&] { asRequest(task); });
    }

    // The same for what the host needs no answer of: the host goes on at once,
    // and what it asks next comes after it.
    void onWorkerLater(std::function<void()> task)
    {
        worker_.post([this, task = std::move(task)] { asRequest(task); });
    }

    template <typename F>
    void asRequest(F &task)
    {
        lastRequest_ = Clock::now();
        worker_.setInterval(kStepInterval);
        task();
        reportConnectedCalls();
    }

    int start()
    {
        int status = Unknown;
        // The worker runs before there is a core, so that createCore itself runs on it; until then
        // step finds core_ null and returns.
        worker_.start([this] { step(); }, [this] { outbox_.deliver(); }, kStepInterval);
        worker_.call([&] { status = createCore(); });
        if (status == Ok)
            return Ok;
        // createCore returns from the middle when something fails, and destroyCore clears away
        // whatever had been made by then.
        worker_.stop([this] { destroyCore(); });
        return status;
    }

    int registerAccount(const std::string &server, const std::string &user, const std::string &password,
                        int *accountId) override
    {
        int status = Ok;
        // Ok means that the account was accepted. The registrar's answer comes later as an event
        // from onRegistration.
        onWorker([&] { status = doRegister(server, user, password, accountId); });
        return status;
    }

    int logout(int accountId) override
    {
        int status = Ok;
        onWorker([&] { status = doLogout(accountId); });
        return status;
    }

    int makeCall(int accountId, const std::string &uri) override
    {
        int status = Ok;
        onWorker([&] { status = doMakeCall(accountId, uri); });
        return status;
    }

    int hangUp(int callId, int code) override
    {
        int status = Ok;
        onWorker([&] { status = doHangUp(callId, code); });
        return status;
    }

    int answer(int callId, int code) override
    {
        int status = Ok;
        onWorker([&] { status = doAnswer(callId, code); });
        return status;
    }

    int sendDtmf(const std::string &digits) override
    {
        if (!allDtmfDigits(digits))
            return InvalidArgument;
        int status = Ok;
        onWorker([&] {
            // Digits go to the newest call that has not ended, and it must be connected; an older
            // connected call is not tried instead.
            CallRecord *rec = currentCall();
            if (!rec || !rec->connected) {
                status = InvalidOperation;
                return;
            }
            // RFC 2833 events when the call negotiated them, else SIP INFO.
            const bool rfc2833 = telephoneEventsNegotiated(rec->call);
            // These two settings belong to the core, not to a call, so they are set anew before
            // each sending.
            linphone_core_set_use_rfc2833_for_dtmf(core_, rfc2833 ? TRUE : FALSE);
            linphone_core_set_use_info_for_dtmf(core_, rfc2833 ? FALSE : TRUE);
            // The stack refuses while an earlier digit sequence is still being sent, for example;
            // any refusal is reported as Busy.
            if (linphone_call_send_dtmfs(rec->call, digits.c_str()) != 0)
                status = Busy;
        });
        return status;
    }

    int startRecord(const std::string &path, bool bothParties) override
    {
        // Recording, playing and levels go straight to the tap without the worker, since they
        // touch nothing of the core.
        return bothParties ? tap_.startAllRecord(path) : tap_.startFarRecord(path);
    }

    int stopRecord(bool bothParties) override
    {
        // Stopping gives Ok whether or not a recording was running.
        bothParties ? tap_.stopAllRecord() : tap_.stopFarRecord();
        return Ok;
    }

    int startPlay(const std::string &path) override
    {
        return tap_.startPlay(path);
    }

    int stopPlay() override
    {
        tap_.stopPlay();
        return Ok;
    }

    int pausePlay(bool pause) override { return pause ? tap_.pausePlay() : tap_.resumePlay(); }

    int setPlayLevel(int percent) override
    {
        tap_.setPlayGain(gainFromPercent(percent));
        return Ok;
    }

    int setRecordLevel(int percent) override
    {
        tap_.setRecordGain(gainFromPercent(percent));
        return Ok;
    }

    int signalLevels(int *mic, int *spk) override
    {
        tap_.signalLevels(*mic, *spk);
        return Ok;
    }

    void setDeviceGains(double mic, double spk) override { tap_.setDeviceGains(mic, spk); }

    // The tones sound from the tap at once; the card follows them on the
    // worker, before anything the host asks next (a call placed after the
    // digit tone stopped, say).
    void setTone(ToneKind kind, bool on) override
    {
        tap_.setTone(kind, on);
        onWorkerLater([this] { holdCardForTones(); });
    }

    void playDigits(const std::string &digits) override
    {
        tap_.playDigits(digits);
        onWorkerLater([this] { holdCardForTones(); });
    }

    void stopDigits() override
    {
        tap_.stopDigits();
        onWorkerLater([this] { holdCardForTones(); });
    }

private:
    // Local tones keep the card open while they sound, in a call or not, and
    // a second longer: the sound server still plays what it was given.
    void holdCardForTones()
    {
        const auto now = Clock::now();
        // Renewed at each step while a tone sounds. If the last step to hear a tone was at 9.99 s,
        // the first step at 10.99 s or later releases the card.
        if (tap_.tonesPlaying())
            lastTone_ = now;
        // Without a sound device there is no link, and the result stays false.
        const bool wanted = cardLink_ && now - lastTone_ < kToneLinger;
        // acquire and release are called on a change of state, so the tones hold the card at most
        // once, however often this runs.
        if (wanted == cardHeldForTones_)
            return;
        wanted ? cardLink_->acquire() : cardLink_->release();
        cardHeldForTones_ = wanted;
    }

    void releaseCard()
    {
        // The tones' hold is given back before the link goes, and the device's pointer to the link
        // is cleared along with it. destroyCore calls this after the core has stopped, when no
        // stream uses the card any more.
        if (cardHeldForTones_)
            cardLink_->release();
        cardHeldForTones_ = false;
        cardLink_.reset();
        device_.link = nullptr;
    }

    void soundDeviceLost()
    {
        outbox_.push(errorEvent(NoSoundDevice, FailedOperation::SoundDevice, "Sound device lost, the call goes on without it"));
    }

    // ---- the core ----

    // The agent of a stack callback. Something happened: the worker steps and
    // delivers the events as soon as the stack's loop returns.
    static LinphoneAgent *agentOf(LinphoneCore *lc)
    {
        auto *self = static_cast<LinphoneAgent *>(linphone_core_get_user_data(lc));
        if (self)
            self->worker_.wake();
        return self;
    }

    int createCore()
    {
        const int busy = probeUdpPort(options_.bindAddress, options_.localPort);
        if (options_.localPort > 0 && busy != 0)
            return osError(busy);
        if (const int prepared = prepareStackStart(); prepared != Ok)
            return prepared;

        ms_snd_card_manager_bypass_soundcard_detection(options_.useSoundDevice ? FALSE : TRUE);
        routeLogs(options_.forwardLog ? &outbox_ : nullptr);

        LinphoneFactory *factory = linphone_factory_get();
        // No media plugins: a call-centre line speaks the codecs built into the
        // media library (G.711, G.722, telephone events), and the plugins a system
        // may hold are video (a display that loads a whole GUI toolkit and OpenGL,
        // about 20 MB resident) or codecs it never offers. A folder that cannot be
        // opened loads none.
        linphone_factory_set_msplugins_dir(factory, kNoPluginsFolder);
        LinphoneConfig *config = linphone_factory_create_config_from_string(factory, "");
        // An audio-only core: no video device is looked for or opened.
        linphone_config_set_int(config, "video", "capture", 0);
        linphone_config_set_int(config, "video", "display", 0);
        linphone_config_set_int(config, "video", "automatically_initiate", 0);
        linphone_config_set_int(config, "video", "automatically_accept", 0);
        // Nothing on disk: no databases, no files in the home folder.
        linphone_config_set_string(config, "storage", "uri", "null");
        linphone_config_set_string(config, "storage", "call_logs_db_uri", "null");
        linphone_config_set_string(config, "storage", "zrtp_secrets_db_uri", "null");
        linphone_config_set_string(config, "sip", "bind_address", options_.bindAddress.c_str());
        linphone_config_set_string(config, "rtp", "bind_address", options_.bindAddress.c_str());
        linphone_config_set_int(config, "sip", "use_ipv6", 0);
        linphone_config_set_int(config, "sip", "inc_timeout", kIncomingRingSeconds);
        if (options_.jbMinPre > 0)
            linphone_config_set_int(config, "rtp", "jitter_buffer_min_size", options_.jbMinPre);
        if (options_.jbMax > 0)
            linphone_config_set_int(config, "rtp", "jitter_buffer_max_size", options_.jbMax);
        // The core makes its SIP stack as it is made (internals.h).
        internals::prepare(options_.extra.fromPort);
        core_ = linphone_factory_create_core_with_config_3(factory, config, nullptr);
        linphone_config_unref(config);
        if (!core_)
            return Unknown;
        linphone_core_set_user_data(core_, this);
        // IPv4 only: the configuration key alone leaves a STUN server resolved as IPv6.
        linphone_core_enable_ipv6(core_, FALSE);
        linphone_core_enable_auto_iterate(core_, FALSE);

        LinphoneCoreCbs *cbs = linphone_factory_create_core_cbs(factory);
        linphone_core_cbs_set_call_state_changed(cbs, &LinphoneAgent::onCallState);
        linphone_core_cbs_set_registration_state_changed(cbs, &LinphoneAgent::onRegistration);
        linphone_core_cbs_set_dtmf_received(cbs, &LinphoneAgent::onDtmf);
        linphone_core_cbs_set_info_received(cbs, &LinphoneAgent::onInfo);
        linphone_core_cbs_set_call_log_updated(cbs, &LinphoneAgent::onCallLog);
        linphone_core_add_callbacks(core_, cbs);
        linphone_core_cbs_unref(cbs);

        LinphoneTransports *transports = linphone_factory_create_transports(factory);
        linphone_transports_set_udp_port(transports, options_.localPort > 0 ? options_.localPort : LC_SIP_TRANSPORT_RANDOM);
        // TCP and TLS on ports of the system's choosing: the Contact then names
        // a port where a server may open a connection of its own.
        linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_RANDOM);
        linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_RANDOM);
        linphone_core_set_transports(core_, transports);
        linphone_transports_unref(transports);

        MSFactory *msFactory = linphone_core_get_ms_factory(core_);
        if (options_.useSoundDevice) {
            MSSndCard *capture = realCard(msFactory, MS_SND_CARD_CAP_CAPTURE);
            MSSndCard *playback = realCard(msFactory, MS_SND_CARD_CAP_PLAYBACK);
            if (!capture || !playback)
                return NoSoundDevice;
            cardLink_ = std::make_unique<CardLink>(capture, playback, tap_, [this] { soundDeviceLost(); });
            device_.link = cardLink_.get();
        }
        const NullCardIds ids = addNullCards(msFactory, &device_);
        linphone_core_set_capture_device(core_, ids.tap.c_str());
        linphone_core_set_playback_device(core_, ids.tap.c_str());
        linphone_core_set_ringer_device(core_, ids.discard.c_str());
        linphone_core_set_media_device(core_, ids.discard.c_str());
        linphone_core_set_native_ringing_enabled(core_, TRUE);
        linphone_core_set_ring(core_, nullptr);
        linphone_core_set_ringback(core_, nullptr);
        linphone_core_enable_echo_cancellation(core_, FALSE);
        linphone_core_enable_video_capture(core_, FALSE);
        linphone_core_enable_video_display(core_, FALSE);
        linphone_core_set_audio_port(core_, -1);
        if (options_.jbInit > 0)
            linphone_core_set_audio_jittcomp(core_, options_.jbInit);
        const int noRtp = options_.extra.noRtpTimeoutSeconds;
        linphone_core_set_nortp_timeout(core_, noRtp > 0 ? noRtp : kNeverSeconds);
        // No GRUU: a registrar that hands one out would be the only way to us
        // within a dialog, and a proxy that does not route GRUUs then never
        // delivers the far end's BYE. Our contact is where we are reached.
        linphone_core_remove_supported_tag(core_, "gruu");
        chooseCodecs();
        secureTransports();
        const std::string zrtpProblem = internals::switchOffZrtp(core_);
        chooseMediaEncryption();
        chooseNatPolicy();

        if (linphone_core_start(core_) != 0)
            return Unknown;
        linphone_core_set_use_rfc2833_for_dtmf(core_, TRUE);
        linphone_core_set_use_info_for_dtmf(core_, FALSE);

        if (options_.localPort > 0) {
            LinphoneTransports *used = linphone_core_get_transports_used(core_);
            const int port = linphone_transports_get_udp_port(used);
            linphone_transports_unref(used);
            if (port != options_.localPort)
                return osError(EADDRINUSE);
        }
        const internals::StartCheck check = internals::checkAtStart();
        stackWaiting_ = stackWait_.attach(worker_, check.stack, kTalkStepInterval);
        outbox_.push(initialisedEvent());
        for (const std::string &problem : check.problems)
            warn(problem);
        if (!zrtpProblem.empty())
            warn(zrtpProblem);
        // The start's passing allocations (the certificate bundle read and
        // handed over, the start-up log lines converted) leave free pages in
        // this thread's heap: they go back to the system.
        malloc_trim(0);
        return Ok;
    }

    void chooseCodecs()
    {
        bctbx_list_t *types = linphone_core_get_audio_payload_types(core_);
        for (bctbx_list_t *it = types; it; it = it->next) {
            auto *pt = static_cast<LinphonePayloadType *>(it->data);
            const std::string mime = linphone_payload_type_get_mime_type(pt);
            const int rate = linphone_payload_type_get_clock_rate(pt);
            // The rate test leaves out telephone events at other clock rates, which would not fit
            // the 8000 Hz codecs.
            const bool narrow = (mime == "PCMU" || mime == "PCMA" || mime == "telephone-event") && rate == 8000;
            // G722 is matched by name alone: it carries 16 kHz audio, yet RTP gives it a clock
            // rate of 8000.
            const bool wide = options_.clock16k && mime == "G722";
            // Called for each type, so codecs outside the list are switched off, not just left at
            // their default.
            linphone_payload_type_enable(pt, narrow || wide);
        }
        // The list and the references its elements hold belong to the caller, so both are freed.
        bctbx_list_free_with_data(types, reinterpret_cast<bctbx_list_free_func>(linphone_payload_type_unref));
    }

    // A TLS server must show a certificate of a trusted authority for its own
    // name: the system's authorities, and those of the CA file when one is set.
    void secureTransports()
    {
        linphone_core_verify_server_certificates(core_, TRUE);
        linphone_core_verify_server_cn(core_, TRUE);
        linphone_core_set_root_ca_data(core_, trustedAuthorities(options_.extra.caFile).c_str());
    }

    // SRTP with SDES keys or plain RTP, never ZRTP (switchOffZrtp).
    // Off: plain RTP offers (an incoming SDES offer is still taken). Offer:
    // RTP/AVP with SRTP as a potential configuration (capability
    // negotiation), which a far end without it ignores. Require: RTP/SAVP only.
    void chooseMediaEncryption()
    {
        const SrtpMode mode = options_.extra.srtp;
        linphone_core_set_media_encryption(core_, mode == SrtpMode::Require ? LinphoneMediaEncryptionSRTP
                                                                             : LinphoneMediaEncryptionNone);
        linphone_core_set_media_encryption_mandatory(core_, mode == SrtpMode::Require ? TRUE : FALSE);
        linphone_core_enable_capability_negociation(core_, mode == SrtpMode::Offer ? TRUE : FALSE);
        if (mode == SrtpMode::Offer) {
            bctbx_list_t *offered = bctbx_list_append(nullptr, reinterpret_cast<void *>(intptr_t(LinphoneMediaEncryptionSRTP)));
            linphone_core_set_supported_media_encryptions(core_, offered);
            bctbx_list_free(offered);
        }
    }

    // STUN finds the address the far end sees; ICE also needs it to offer more
    // than the local candidates.
    void chooseNatPolicy()
    {
        const std::string &stun = options_.extra.stunServer;
        if (stun.empty() && !options_.useIce)
            return;
        LinphoneNatPolicy *policy = linphone_core_create_nat_policy(core_);
        if (!stun.empty()) {
            linphone_nat_policy_set_stun_server(policy, stun.c_str());
            linphone_nat_policy_enable_stun(policy, TRUE);
        }
        linphone_nat_policy_enable_ice(policy, options_.useIce ? TRUE : FALSE);
        linphone_core_set_nat_policy(core_, policy);
        linphone_nat_policy_unref(policy);
    }

    void destroyCore()
    {
        outbox_.close();
        tap_.stopAllRecord();
        tap_.stopFarRecord();
        tap_.stopPlay();
        if (!core_) {
            releaseCard();
            return;
        }
        // Stopping the core frees the stack and its loop.
        stackWait_.detach();
        stackWaiting_ = false;
        linphone_core_stop(core_);
        releaseCard();
        for (auto &[id, rec] : calls_)
            linphone_call_unref(rec.call);
        calls_.clear();
        for (auto &[id, cfg] : accounts_)
            linphone_proxy_config_unref(cfg);
        accounts_.clear();
        linphone_core_unref(core_);
        core_ = nullptr;
    }

    void step()
    {
        if (!core_)
            return;
        linphone_core_iterate(core_);
        reportConnectedCalls();
        const auto now = Clock::now();
        for (auto &[id, rec] : calls_) {
            if (!rec.incoming && !rec.answered && !rec.ended && !rec.timedOut && now - rec.started > inviteTimeout()) {
                rec.timedOut = true;
                linphone_call_terminate(rec.call);
            }
        }
        retryRegistrations(now);
        holdCardForTones();
        worker_.setInterval(stepInterval(now));
    }

    std::chrono::milliseconds stepInterval(Clock::time_point now) const
    {
        if (now - lastRequest_ < kBusyAfterRequest)
            return kStepInterval;
        if (!calls_.empty())
            return talking() ? kTalkStepInterval : kStepInterval;
        return stackWaiting_ ? kIdleStepInterval : kPolledIdleInterval;
    }

    // Every call of the line is up and told to the host.
    bool talking() const
    {
        return std::all_of(calls_.begin(), calls_.end(), [](const auto &entry) {
            const CallRecord &rec = entry.second;
            return rec.connected && !rec.connectPending && !rec.ended;
        });
    }

    // ---- accounts ----

    int doRegister(const std::string &server, const std::string &user, const std::string &password, int *accountId)
    {
        if (server.empty() || user.empty() || !accountId)
            return InvalidArgument;
        const std::optional<ServerAddress> address = parseServerAddress(server);
        if (!address)
            return InvalidArgument;
        LinphoneFactory *factory = linphone_factory_get();
        LinphoneAddress *identity = linphone_factory_create_address(factory, address->identity(user).c_str());
        if (!identity)
            return InvalidArgument;
        LinphoneProxyConfig *cfg = linphone_core_create_proxy_config(core_);
        linphone_proxy_config_set_identity_address(cfg, identity);
        linphone_address_unref(identity);
        if (linphone_proxy_config_set_server_addr(cfg, address->registrar().c_str()) != 0) {
            linphone_proxy_config_unref(cfg);
            return InvalidArgument;
        }
        // Without a password the account only names the caller; no REGISTER is sent.
        linphone_proxy_config_enable_register(cfg, password.empty() ? FALSE : TRUE);
        linphone_proxy_config_set_expires(cfg, kRegistrationExpires);
        const int id = nextAccountId_++;
        linphone_proxy_config_set_user_data(cfg, reinterpret_cast<void *>(intptr_t(id)));
        if (!password.empty()) {
            LinphoneAuthInfo *auth = linphone_factory_create_auth_info(factory, user.c_str(), nullptr, password.c_str(),
                                                                       nullptr, nullptr, nullptr);
            linphone_core_add_auth_info(core_, auth);
            linphone_auth_info_unref(auth);
        }
        if (linphone_core_add_proxy_config(core_, cfg) != 0) {
            linphone_proxy_config_unref(cfg);
            return InvalidArgument;
        }
        accounts_[id] = cfg;
        *accountId = id;
        return Ok;
    }

    int doLogout(int accountId)
    {
        auto it = accounts_.find(accountId);
        if (it == accounts_.end()) {
            outbox_.push(errorEvent(NotFound, FailedOperation::DeleteAccount, "Invalid account id"));
            return NotFound;
        }
        // Removing the account un-registers it; the state changes that follow
        // are not the host's business any more.
        linphone_proxy_config_set_user_data(it->second, nullptr);
        linphone_core_remove_proxy_config(core_, it->second);
        linphone_proxy_config_unref(it->second);
        accounts_.erase(it);
        registeredOnce_.erase(accountId);
        retryRegisterAt_.erase(accountId);
        return Ok;
    }

    static void onRegistration(LinphoneCore *lc, LinphoneProxyConfig *cfg, LinphoneRegistrationState state, const char *)
    {
        LinphoneAgent *self = agentOf(lc);
        const int id = int(reinterpret_cast<intptr_t>(linphone_proxy_config_get_user_data(cfg)));
        if (!self || id <= 0 || !self->accounts_.count(id))
            return;
        if (state != LinphoneRegistrationOk && state != LinphoneRegistrationFailed)
            return;
        const LinphoneErrorInfo *ei = linphone_proxy_config_get_error_info(cfg);
        const int code = ei ? linphone_error_info_get_protocol_code(ei) : 0;
        const char *phrase = ei ? linphone_error_info_get_phrase(ei) : nullptr;
        const LinphoneReason reason = ei ? linphone_error_info_get_reason(ei) : LinphoneReasonNone;
        const bool noResponse = reason == LinphoneReasonIOError || reason == LinphoneReasonNoResponse;
        const RegistrationOutcome out =
            registrationOutcome(state == LinphoneRegistrationOk, code, phrase ? phrase : "", noResponse);
        self->outbox_.push(registrationEvent(id, out.status, fromUtf8(out.text)));
        self->noteRegistration(id, state == LinphoneRegistrationOk);
    }

    // A registration that was up and then failed is tried again until the
    // registrar answers; one that never came up (refused credentials) is not.
    void noteRegistration(int id, bool ok)
    {
        if (ok) {
            registeredOnce_.insert(id);
            retryRegisterAt_.erase(id);
        } else if (registeredOnce_.count(id)) {
            retryRegisterAt_[id] = Clock::now() + registerRetryInterval();
        }
    }

    void retryRegistrations(Clock::time_point now)
    {
        for (auto it = retryRegisterAt_.begin(); it != retryRegisterAt_.end();) {
            auto account = accounts_.find(it->first);
            if (account == accounts_.end()) {
                it = retryRegisterAt_.erase(it);
            } else if (now >= it->second) {
                it->second = now + registerRetryInterval();
                linphone_proxy_config_refresh_register(account->second);
                ++it;
            } else {
                ++it;
            }
        }
    }

    // ---- calls ----

    CallRecord *findCall(int callId)
    {
        // An ended call counts as missing, so late requests for it get the invalid id answer.
        auto it = calls_.find(callId);
        return it == calls_.end() || it->second.ended ? nullptr : &it->second;
    }

    CallRecord *currentCall()
    {
        // Ids grow with each call, so going backwards meets the newest first: with call 3 ended
        // and call 2 alive it returns 2.
        for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
            if (!it->second.ended)
                return &it->second;
        return nullptr;
    }

    CallRecord &recordOf(LinphoneCall *call)
    {
        const int known = int(reinterpret_cast<intptr_t>(linphone_call_get_user_data(call)));
        if (known > 0 && calls_.count(known))
            return calls_[known];
        CallRecord rec;
        rec.id = nextCallId_++;
        rec.call = linphone_call_ref(call);
        rec.incoming = linphone_call_get_dir(call) == LinphoneCallIncoming;
        rec.account = rec.incoming ? accountOf(call) : placingAccount_;
        linphone_call_set_user_data(call, reinterpret_cast<void *>(intptr_t(rec.id)));
        rememberCallId(linphone_call_log_get_call_id(linphone_call_get_call_log(call)));
        return calls_[rec.id] = rec;
    }

    int accountOf(LinphoneCall *call) const
    {
        const LinphoneCallParams *params = linphone_call_get_params(call);
        LinphoneProxyConfig *cfg = params ? linphone_call_params_get_proxy_config(params) : nullptr;
        const int id = cfg ? int(reinterpret_cast<intptr_t>(linphone_proxy_config_get_user_data(cfg))) : 0;
        if (id > 0)
            return id;
        // When the call names no known account it goes to the one with the lowest id, or to -1
        // when there are none.
        return accounts_.empty() ? -1 : accounts_.begin()->first;
    }

    int failCall(int status, const char *reason)
    {
        // A failed call is told twice: as an event and as the return value.
        outbox_.push(errorEvent(status, FailedOperation::MakeCall, reason));
        return status;
    }

    int doMakeCall(int accountId, const std::string &uri)
    {
        auto acc = accounts_.find(accountId);
        if (acc == accounts_.end())
            return failCall(NotFound, "Invalid account id");
        LinphoneAddress *to = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
        if (!to)
            return failCall(InvalidArgument, "Invalid URI");
        LinphoneCallParams *params = linphone_core_create_call_params(core_, nullptr);
        linphone_call_params_enable_video(params, FALSE);
        linphone_call_params_set_proxy_config(params, acc->second);
        // The stack takes the route and the From of a new call from its
        // default account, whatever the call's parameters say.
        linphone_core_set_default_proxy_config(core_, acc->second);
        // Valid just during the invite, whose callbacks create the record through recordOf; reset
        // right after it, so no other call picks it up.
        placingAccount_ = accountId;
        LinphoneCall *call = linphone_core_invite_address_with_params(core_, to, params);
        placingAccount_ = -1;
        // Parameters and address are released before the result is tested, so the failure path
        // frees them as well.
        linphone_call_params_unref(params);
        linphone_address_unref(to);
        if (!call)
            return failCall(Unknown, "Unable to place the call");
        recordOf(call);
        // Comes after the Calling state, which the stack's OutgoingInit callback queued during the
        // invite.
        outbox_.push(callPlacedEvent(accountId, fromUtf8(uri)));
        return Ok;
    }

    int doHangUp(int callId, int code)
    {
        CallRecord *rec = findCall(callId);
        if (!rec) {
            outbox_.push(errorEvent(NotFound, FailedOperation::HangUp, "Invalid call id"));
            return NotFound;
        }
        // Set first, so that an end reported from within the calls below already counts as the
        // host's own.
        rec->hungUpLocally = true;
        const LinphoneCallState state = linphone_call_get_state(rec->call);
        // A call still ringing here has to be refused with a SIP status; other calls are simply
        // terminated.
        const bool ringingHere = rec->incoming && !rec->connected &&
                                 (state == LinphoneCallIncomingReceived || state == LinphoneCallIncomingEarlyMedia);
        if (ringingHere)
            return decline(*rec, code >= 300 ? code : kDecline);
        return linphone_call_terminate(rec->call) == 0 ? Ok : InvalidOperation;
    }

    int decline(CallRecord &rec, int code)
    {
        LinphoneErrorInfo *ei = linphone_factory_create_error_info(linphone_factory_get());
        linphone_error_info_set(ei, "SIP", linphone_error_code_to_reason(code), code, nullptr, nullptr);
        // Recorded before the stack is asked, because the end may be reported during the decline.
        rec.declinedWith = code;
        const int rc = linphone_call_decline_with_error_info(rec.call, ei);
        linphone_error_info_unref(ei);
        return rc == 0 ? Ok : InvalidOperation;
    }

    int doAnswer(int callId, int code)
    {
        CallRecord *rec = findCall(callId);
        if (!rec || !rec->incoming)
            return NotFound;
        // The code picks the action: 300 and above refuses, 183 opens early media, other codes
        // from 1 to 199 do nothing, and the rest, such as 0 or 200, accepts. So 180 returns Ok
        // without touching the call.
        if (code >= 300)
            return decline(*rec, code);
        if (code == kSessionProgress)
            return linphone_call_accept_early_media(rec->call) == 0 ? Ok : InvalidOperation;
        if (code > 0 && code < 200)
            return Ok; // ringing is sent as soon as the call arrives
        LinphoneCallParams *params = linphone_core_create_call_params(core_, rec->call);
        linphone_call_params_enable_video(params, FALSE);
        const int rc = linphone_call_accept_with_params(rec->call, params);
        linphone_call_params_unref(params);
        return rc == 0 ? Ok : InvalidOperation;
    }

    void post(const CallRecord &rec, CallState state, int status = 0)
    {
        outbox_.push(callStateEvent(rec.account, rec.id, state, status));
    }

    static void onCallState(LinphoneCore *lc, LinphoneCall *call, LinphoneCallState state, const char *)
    {
        if (LinphoneAgent *self = agentOf(lc))
            self->callStateChanged(call, state);
    }

    void callStateChanged(LinphoneCall *call, LinphoneCallState state)
    {
        if (state == LinphoneCallReleased) {
            const int id = int(reinterpret_cast<intptr_t>(linphone_call_get_user_data(call)));
            if (auto it = calls_.find(id); it != calls_.end()) {
                linphone_call_unref(it->second.call);
                calls_.erase(it);
            }
            // Without a call-log database the stack keeps every call's log in memory
            // for ever; nobody reads them, so a line that runs for days drops them
            // once no call is left.
            if (calls_.empty())
                linphone_core_clear_call_logs(core_);
            return;
        }
        CallRecord &rec = recordOf(call);
        if (rec.ended)
            return;
        switch (state) {
        case LinphoneCallOutgoingInit:
            post(rec, CallState::Calling);
            break;
        case LinphoneCallIncomingReceived:
            if (otherCallUp(rec.id)) {
                refuseSecondCall(rec, call);
                break;
            }
            outbox_.push(incomingCallEvent(rec.account, rec.id, fromUtf8(callerOf(linphone_call_get_remote_address(call)))));
            post(rec, CallState::Incoming);
            post(rec, CallState::Early, kRinging);
            break;
        case LinphoneCallOutgoingProgress:
            if (const std::string problem = internals::checkFirstRequest(); !problem.empty())
                warn(problem);
            break;
        case LinphoneCallOutgoingRinging:
            rec.answered = true;
            post(rec, CallState::Early, kRinging);
            break;
        case LinphoneCallOutgoingEarlyMedia:
        case LinphoneCallIncomingEarlyMedia:
            trackTelephoneEvents(call, dtmfSources_);
            rec.answered = true;
            post(rec, CallState::Early, kSessionProgress);
            break;
        case LinphoneCallConnected:
            rec.answered = true;
            rec.connected = true;
            rec.connectPending = true;
            break;
        case LinphoneCallStreamsRunning:
            trackTelephoneEvents(call, dtmfSources_);
            reportConnected(rec);
            outbox_.push(mediaActiveEvent(rec.account, rec.id));
            break;
        case LinphoneCallEnd:
        case LinphoneCallError:
            // An answer the stack refused at once (an SDP it cannot take, no
            // SRTP where it is required) ends the call before it talked.
            if (rec.connectPending) {
                rec.connected = rec.connectPending = false;
                rec.answerRefused = true;
            }
            rec.ended = true;
            post(rec, CallState::Disconnected, finalCallStatus(endingOf(rec, call)));
            break;
        default:
            break;
        }
    }

    // The answer is told once the stack kept it: when the media starts, or at
    // the end of the step or host call that brought it.
    void reportConnected(CallRecord &rec)
    {
        if (!rec.connectPending)
            return;
        rec.connectPending = false;
        post(rec, CallState::Connecting);
        post(rec, CallState::Confirmed);
    }

    void reportConnectedCalls()
    {
        for (auto &[id, rec] : calls_)
            if (!rec.ended)
                reportConnected(rec);
    }

    bool otherCallUp(int callId) const
    {
        for (const auto &[id, other] : calls_)
            if (id != callId && !other.ended)
                return true;
        return false;
    }

    // The line has one call: a second caller while a call is up (or being
    // placed) hears 486 and the host hears of it only in one log line.
    void refuseSecondCall(CallRecord &rec, LinphoneCall *call)
    {
        rec.ended = true;
        decline(rec, kBusyHere);
        warn("Busy Here to a second call while a call is up, from " + callerOf(linphone_call_get_remote_address(call)));
    }

    // A log line for the host, whether or not it asked for the stack's.
    void warn(const std::string &line) { outbox_.push(logEvent(hostLogLevel(LogSeverity::Warning), fromUtf8(line))); }

    static CallEnding endingOf(const CallRecord &rec, LinphoneCall *call)
    {
        const LinphoneErrorInfo *ei = linphone_call_get_error_info(call);
        CallEnding e;
        e.protocolCode = ei ? linphone_error_info_get_protocol_code(ei) : 0;
        const LinphoneReason reason = ei ? linphone_error_info_get_reason(ei) : LinphoneReasonNone;
        e.reasonCode = reason == LinphoneReasonNone ? 0 : linphone_reason_to_error_code(reason);
        e.connected = rec.connected;
        e.hungUpLocally = rec.hungUpLocally;
        e.incoming = rec.incoming;
        e.declinedWith = rec.declinedWith;
        e.timedOut = rec.timedOut;
        e.answerRefused = rec.answerRefused;
        return e;
    }

    // ---- calls refused before they existed ----

    // The stack refuses some incoming calls before they become calls (an offer
    // without any of our codecs: 488) and reports them only in the call log.
    // The host hears of them as a call that ended with that status.
    static void onCallLog(LinphoneCore *lc, LinphoneCallLog *log)
    {
        LinphoneAgent *self = agentOf(lc);
        if (!self || linphone_call_log_get_dir(log) != LinphoneCallIncoming)
            return;
        const char *callId = linphone_call_log_get_call_id(log);
        if (self->knownCallId(callId ? callId : ""))
            return;
        const LinphoneErrorInfo *ei = linphone_call_log_get_error_info(log);
        const int code = ei ? linphone_error_info_get_protocol_code(ei) : 0;
        if (code < 400)
            return;
        self->outbox_.push(callStateEvent(self->accounts_.empty() ? -1 : self->accounts_.begin()->first,
                                          self->nextCallId_++, CallState::Disconnected, code));
    }

    void rememberCallId(const char *callId)
    {
        constexpr size_t kRemembered = 32;
        recentCallIds_.push_back(callId ? callId : "");
        if (recentCallIds_.size() > kRemembered)
            recentCallIds_.pop_front();
    }

    bool knownCallId(const std::string &callId) const
    {
        return std::find(recentCallIds_.begin(), recentCallIds_.end(), callId) != recentCallIds_.end();
    }

    // ---- DTMF received ----


    static void onDtmf(LinphoneCore *lc, LinphoneCall *call, int dtmf)
    {
        LinphoneAgent *self = agentOf(lc);
        if (!self)
            return;
        const CallRecord &rec = self->recordOf(call);
        const char digit = char(dtmf);
        // The callback does not say how the digit arrived; the tracker judges that from the log
        // lines it has noted.
        self->outbox_.push(dtmfEvent(rec.account, rec.id, digit, self->dtmfSources_.classify(digit)));
    }

    static void onInfo(LinphoneCore *lc, LinphoneCall *call, const LinphoneInfoMessage *msg)
    {
        LinphoneAgent *self = agentOf(lc);
        const LinphoneContent *content = msg ? linphone_info_message_get_content(msg) : nullptr;
        if (!self || !content)
            return;
        const char *subtype = linphone_content_get_subtype(content);
        const char *body = linphone_content_get_utf8_text(content);
        const char digit = digitFromInfoBody(subtype ? subtype : "", body ? body : "");
        // INFO messages also carry other things; a body without a digit gives 0 and is ignored.
        if (!digit)
            return;
        const CallRecord &rec = self->recordOf(call);
        self->outbox_.push(dtmfEvent(rec.account, rec.id, digit, DtmfTransport::SipInfo));
    }

    AgentOptions options_;
    EventOutbox outbox_;
    AudioTap tap_;
    std::unique_ptr<CardLink> cardLink_;
    bool cardHeldForTones_ = false;
    Clock::time_point lastTone_{};
    TapDevice device_{&tap_, nullptr};
    Clock::time_point lastRequest_ = Clock::now();
    DtmfSourceTracker dtmfSources_;
    Worker worker_;
    StackLoopWait stackWait_;
    bool stackWaiting_ = false; // the worker waits in the stack's loop, else it polls
    LinphoneCore *core_ = nullptr;
    std::map<int, LinphoneProxyConfig *> accounts_;
    std::set<int> registeredOnce_;
    std::map<int, Clock::time_point> retryRegisterAt_;
    std::map<int, CallRecord> calls_;
    std::deque<std::string> recentCallIds_; // SIP Call-IDs of the latest calls
    int nextAccountId_ = 1;
    int nextCallId_ = 1;
    int placingAccount_ = -1;
};

} // namespace

std::unique_ptr<Agent> startAgent(const AgentOptions &options, int *status)
{
    auto agent = std::make_unique<LinphoneAgent>(options);
    *status = agent->start();
    // A failed agent is destroyed on return. Its destructor stops the worker once more after start
    // already did, so stopping twice has to remain possible.
    if (*status != Ok)
        return nullptr;
    return agent;
}

} // namespace sipagent
