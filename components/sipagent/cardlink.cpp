/*
 * Runs a sound card's capture and playback as two filter chains on one ticker, with the tap at the
 * inner end of each. The microphone chain ends in a sink that pushes samples into
 * AudioTap::microphone; the speaker chain starts at a source that pulls from AudioTap::speaker.
 * Both filters share one LinkState through their data pointer, which lets the speaker side notice
 * that the microphone has gone quiet. CardLink counts its users under a mutex, and the Graph with
 * its ticker exists only while that count is above zero.
 */
#include "cardlink.h"

#include "audiotap.h"
#include "timers.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <vector>

namespace sipagent {

namespace {

// Owned by the Graph. Once the filters are attached, both use it on the one ticker thread, so it
// needs no lock.
struct LinkState {
    AudioTap *tap = nullptr;
    int rate = 8000;
    uint64_t startTime = 0;
    uint64_t produced = 0;
    uint64_t lastCapture = 0; // ticker time of the last microphone block
    uint64_t micDropped = 0;  // microphone samples the tap's queue could not hold
    uint64_t micDroppedTold = 0;
    uint64_t micDroppedToldAt = 0; // ticker time
    uint64_t lostAfterMs = 0; // nothing from the microphone for this long: the card is gone
    bool lostReported = false;
    std::function<void()> lost;
};

LinkState *stateOf(MSFilter *f) { return static_cast<LinkState *>(f->data); }

// A loss of the microphone's audio is logged when it begins, then at most
// every 10 s while it goes on.
void reportMicLoss(LinkState *s, uint64_t now)
{
    constexpr uint64_t kEveryMs = 10000;
    // The first loss is told at once because micDroppedTold is still 0. The figure is the total
    // since opening: 1600 samples dropped at 8000 Hz read as 200 ms.
    if (s->micDropped == s->micDroppedTold || (s->micDroppedTold != 0 && now - s->micDroppedToldAt < kEveryMs))
        return;
    s->micDroppedTold = s->micDropped;
    s->micDroppedToldAt = now;
    ms_warning("sipagent: the microphone delivers faster than the call takes it: %llu ms of its audio dropped since "
               "the card opened",
               static_cast<unsigned long long>(s->micDropped * 1000 / uint64_t(s->rate)));
}

void micSinkProcess(MSFilter *f)
{
    LinkState *s = stateOf(f);
    // Everything queued is taken in each tick. A message can be a chain of blocks, and freemsg()
    // frees the whole chain, so it comes after the last part is read.
    while (mblk_t *m = ms_queue_get(f->inputs[0])) {
        for (mblk_t *part = m; part; part = part->b_cont) {
            const size_t n = size_t(part->b_wptr - part->b_rptr) / sizeof(int16_t);
            s->micDropped += s->tap->microphone(reinterpret_cast<const int16_t *>(part->b_rptr), n);
        }
        freemsg(m);
        s->lastCapture = f->ticker->time;
    }
    reportMicLoss(s, f->ticker->time);
}

void speakerSourcePreprocess(MSFilter *f)
{
    LinkState *s = stateOf(f);
    // Counting from now gives the card the full lostAfterMs to deliver its first block.
    s->startTime = s->lastCapture = f->ticker->time;
    s->produced = 0;
    s->lostReported = false;
}

// Feeds the card what the speaker should play, paced by the link's clock;
// also watches the capture side, which stops delivering when the card goes.
void speakerSourceProcess(MSFilter *f)
{
    LinkState *s = stateOf(f);
    // The amount due is worked out from the start, not per tick, so rounding never adds up and a
    // late tick is made good. At 8000 Hz, 30 ms after the start 240 samples are due; with 80
    // produced, two blocks of 80 follow.
    const uint64_t due = (f->ticker->time - s->startTime) * uint64_t(s->rate) / 1000;
    const uint64_t block = uint64_t(s->rate) / 100;
    while (s->produced < due) {
        const size_t n = size_t(std::min(block, due - s->produced));
        mblk_t *m = allocb(n * sizeof(int16_t), 0);
        s->tap->speaker(reinterpret_cast<int16_t *>(m->b_wptr), n);
        // A new block counts as empty until its write pointer is moved past the samples.
        m->b_wptr += n * sizeof(int16_t);
        ms_queue_put(f->outputs[0], m);
        s->produced += n;
    }
    if (!s->lostReported && f->ticker->time - s->lastCapture > s->lostAfterMs) {
        // lost runs inside a tick, so it must not call acquire() or release() itself: release()
        // holds the link's mutex while the Graph stops this very thread.
        s->lostReported = true;
        if (s->lost)
            s->lost();
    }
}

// One input and no output. There is no init or uninit because data points at the Graph's state,
// which the filter does not own.
MSFilterDesc micSinkDesc = {MS_FILTER_PLUGIN_ID, "SipAgentMicSink", "Microphone into the tap", MS_FILTER_OTHER,
                            nullptr, 1, 0, nullptr, nullptr, micSinkProcess, nullptr, nullptr, nullptr, 0};

MSFilterDesc speakerSourceDesc = {MS_FILTER_PLUGIN_ID, "SipAgentSpeakerSource", "Tap into the speaker",
                                  MS_FILTER_OTHER, nullptr, 0, 1, nullptr, speakerSourcePreprocess,
                                  speakerSourceProcess, nullptr, nullptr, nullptr, 0};

int filterInt(MSFilter *f, unsigned method, int fallback)
{
    int value = fallback;
    // A filter that does not answer the method is taken to run at the fallback.
    if (ms_filter_call_method(f, method, &value) != 0)
        return fallback;
    return value;
}

// Asks a card filter for the tap's format; where it runs another, a
// resampler goes between it and the tap (nullptr when none is needed).
MSFilter *adapterFor(MSFilter *cardFilter, int rate, bool cardIsSource)
{
    int wanted = rate, mono = 1;
    ms_filter_call_method(cardFilter, MS_FILTER_SET_SAMPLE_RATE, &wanted);
    ms_filter_call_method(cardFilter, MS_FILTER_SET_NCHANNELS, &mono);
    // The card may refuse what was asked, so what it reports now decides. A reader that stays at
    // 48000 Hz stereo for an 8000 Hz tap gets a resampler from 48000/2 to 8000/1; a writer gets
    // the reverse.
    int cardRate = filterInt(cardFilter, MS_FILTER_GET_SAMPLE_RATE, rate);
    int cardChannels = filterInt(cardFilter, MS_FILTER_GET_NCHANNELS, 1);
    if (cardRate == rate && cardChannels == 1)
        return nullptr;
    MSFilter *r = ms_factory_create_filter(cardFilter->factory, MS_RESAMPLE_ID);
    int tapRate = rate;
    ms_filter_call_method(r, MS_FILTER_SET_SAMPLE_RATE, cardIsSource ? &cardRate : &tapRate);
    ms_filter_call_method(r, MS_FILTER_SET_OUTPUT_SAMPLE_RATE, cardIsSource ? &tapRate : &cardRate);
    ms_filter_call_method(r, MS_FILTER_SET_NCHANNELS, cardIsSource ? &cardChannels : &mono);
    ms_filter_call_method(r, MS_FILTER_SET_OUTPUT_NCHANNELS, cardIsSource ? &mono : &cardChannels);
    return r;
}

// from -> [via] -> to
void linkChain(MSFilter *from, MSFilter *via, MSFilter *to)
{
    if (via) {
        ms_filter_link(from, 0, via, 0);
        ms_filter_link(via, 0, to, 0);
    } else {
        ms_filter_link(from, 0, to, 0);
    }
}

// Must be given the same filters as linkChain(), since the pins are undone pair by pair.
void unlinkChain(MSFilter *from, MSFilter *via, MSFilter *to)
{
    if (via) {
        ms_filter_unlink(from, 0, via, 0);
        ms_filter_unlink(via, 0, to, 0);
    } else {
        ms_filter_unlink(from, 0, to, 0);
    }
}

void destroyFilters(std::initializer_list<MSFilter *> filters)
{
    for (MSFilter *f : filters)
        if (f)
            ms_filter_destroy(f);
}

} // namespace

struct CardLink::Graph {
    LinkState state;
    MSTicker *ticker = nullptr;
    MSFilter *reader = nullptr, *readerAdapter = nullptr, *micSink = nullptr;
    MSFilter *speakerSource = nullptr, *writerAdapter = nullptr, *writer = nullptr;

    Graph(MSSndCard *capture, MSSndCard *playback, AudioTap &tap, std::function<void()> lost)
    {
        state.tap = &tap;
        state.rate = tap.rate();
        state.lostAfterMs = uint64_t(cardLostAfter().count());
        state.lost = std::move(lost);
        MSFactory *factory = ms_snd_card_get_factory(capture);
        reader = ms_snd_card_create_reader(capture);
        writer = ms_snd_card_create_writer(playback);
        micSink = ms_factory_create_filter_from_desc(factory, &micSinkDesc);
        speakerSource = ms_factory_create_filter_from_desc(factory, &speakerSourceDesc);
        // Set before the ticker is attached, because the first tick already reads it.
        micSink->data = &state;
        speakerSource->data = &state;
        if (reader)
            readerAdapter = adapterFor(reader, state.rate, true);
        if (writer)
            writerAdapter = adapterFor(writer, state.rate, false);

        MSTickerParams params{};
        params.name = "sipagent card";
        params.prio = MS_TICKER_PRIO_HIGH;
        ticker = ms_ticker_new_with_params(&params);
        // Comes before the filters are attached: the tap ignores microphone samples while no
        // device is attached, and this call also empties its queues and restarts the wait before
        // tones.
        tap.attachDevice(true);
        // Without a card filter the link still runs: the microphone stays
        // silent and is reported lost, the speaker's audio is discarded.
        if (reader) {
            linkChain(reader, readerAdapter, micSink);
            ms_ticker_attach(ticker, micSink);
        }
        if (writer)
            linkChain(speakerSource, writerAdapter, writer);
        ms_ticker_attach(ticker, speakerSource);
    }

    ~Graph()
    {
        // The ticker is still running here, so each chain is detached before it is unlinked. The
        // tap is told only once the ticker is gone and nothing can call it from this side, and the
        // filters are destroyed last.
        if (reader) {
            ms_ticker_detach(ticker, micSink);
            unlinkChain(reader, readerAdapter, micSink);
        }
        ms_ticker_detach(ticker, speakerSource);
        if (writer)
            unlinkChain(speakerSource, writerAdapter, writer);
        ms_ticker_destroy(ticker);
        state.tap->attachDevice(false);
        destroyFilters({reader, readerAdapter, micSink, speakerSource, writerAdapter, writer});
    }
};

// The link holds its own reference to both cards, so they stay valid each time a Graph is built
// from them.
CardLink::CardLink(MSSndCard *capture, MSSndCard *playback, AudioTap &tap, std::function<void()> lost)
    : capture_(ms_snd_card_ref(capture)), playback_(ms_snd_card_ref(playback)), tap_(tap), lost_(std::move(lost))
{
}

CardLink::~CardLink()
{
    {
        // The Graph goes before the card references are given back.
        std::lock_guard lock(mutex_);
        graph_.reset();
    }
    ms_snd_card_unref(capture_);
    ms_snd_card_unref(playback_);
}

void CardLink::acquire()
{
    std::lock_guard lock(mutex_);
    // Built under the lock, so a second user arriving meanwhile waits until the card is open.
    if (users_++ == 0)
        graph_ = std::make_unique<Graph>(capture_, playback_, tap_, lost_);
}

void CardLink::release()
{
    std::lock_guard lock(mutex_);
    // A release() without a matching acquire() is ignored, so the count never falls below zero.
    if (users_ > 0 && --users_ == 0)
        graph_.reset();
}

} // namespace sipagent
