/*
 * Registers two sound cards with mediastreamer2 and supplies the reader and writer filters behind
 * them. A card carries a TapDevice pointer, which createDevice copies into the new filter's
 * DeviceState; a null tap there selects silence and discarding. Once running, the reader turns
 * elapsed ticker time into a number of samples to produce, while the writer empties its input
 * queue into the tap. Preprocess and postprocess bracket that work and hold the CardLink in
 * between.
 */
#include "nullcard.h"

#include "audiotap.h"
#include "cardlink.h"

#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <vector>

namespace sipagent {

namespace {

constexpr int kDefaultRate = 8000;

// Private to one filter. startTime is in ticker milliseconds and produced counts samples since
// then; only the reader uses these two.
struct DeviceState {
    AudioTap *tap = nullptr; // nullptr: the discard device
    CardLink *link = nullptr;
    int rate = kDefaultRate;
    uint64_t startTime = 0;
    uint64_t produced = 0;
};

DeviceState *stateOf(MSFilter *f) { return static_cast<DeviceState *>(f->data); }

void deviceInit(MSFilter *f) { f->data = new DeviceState; }
void deviceUninit(MSFilter *f) { delete stateOf(f); }

// A call's audio keeps the real card open from its first tick to its last.
void useLink(MSFilter *f)
{
    if (stateOf(f)->link)
        stateOf(f)->link->acquire();
}

// Runs as postprocess and pairs with useLink. Reader and writer each take their own hold, so
// acquire and release must stay balanced per filter.
void leaveLink(MSFilter *f)
{
    if (stateOf(f)->link)
        stateOf(f)->link->release();
}

void readerPreprocess(MSFilter *f)
{
    // Restarting the clock at each attach keeps the time a filter spent detached from being made
    // up as a burst of blocks.
    stateOf(f)->startTime = f->ticker->time;
    stateOf(f)->produced = 0;
    useLink(f);
}

void readerProcess(MSFilter *f)
{
    DeviceState *s = stateOf(f);
    // Computed from the total elapsed time, not per tick, so rounding never accumulates: at 11025
    // Hz, 10 ms gives 110 samples and 40 ms gives 441.
    const uint64_t due = (f->ticker->time - s->startTime) * uint64_t(s->rate) / 1000;
    const uint64_t block = uint64_t(s->rate) / 100; // 10 ms
    while (s->produced < due) {
        // The last block may be short: at 16000 Hz with 400 samples due, the loop sends 160, 160
        // and 80.
        const size_t n = size_t(std::min(block, due - s->produced));
        mblk_t *m = allocb(n * sizeof(int16_t), 0);
        int16_t *samples = reinterpret_cast<int16_t *>(m->b_wptr);
        if (s->tap)
            s->tap->capture(samples, n);
        else
            std::fill(samples, samples + n, int16_t(0));
        // The samples were written behind the message's back; without moving the write pointer it
        // would count as empty downstream.
        m->b_wptr += n * sizeof(int16_t);
        ms_queue_put(f->outputs[0], m);
        s->produced += n;
    }
}

void writerProcess(MSFilter *f)
{
    DeviceState *s = stateOf(f);
    // The queue is drained even without a tap, otherwise messages would pile up in it.
    while (mblk_t *m = ms_queue_get(f->inputs[0])) {
        if (s->tap) {
            // A message can be a chain of fragments; each is passed on separately, and freemsg
            // then releases the whole chain.
            for (mblk_t *part = m; part; part = part->b_cont) {
                const size_t n = size_t(part->b_wptr - part->b_rptr) / sizeof(int16_t);
                s->tap->playback(reinterpret_cast<const int16_t *>(part->b_rptr), n);
            }
        }
        freemsg(m);
    }
}

int setRate(MSFilter *f, void *arg)
{
    DeviceState *s = stateOf(f);
    const int wanted = *static_cast<int *>(arg);
    // Without a tap the samples are only counted or dropped, so whatever rate is asked for is
    // accepted.
    if (!s->tap) {
        s->rate = wanted;
        return 0;
    }
    // The tap runs at the call clock only; the media layer resamples to it.
    return wanted == s->rate ? 0 : -1;
}

int getRate(MSFilter *f, void *arg)
{
    *static_cast<int *>(arg) = stateOf(f)->rate;
    return 0;
}

// Mono only: another channel count is refused with -1.
int setChannels(MSFilter *, void *arg) { return *static_cast<int *>(arg) == 1 ? 0 : -1; }

int getChannels(MSFilter *, void *arg)
{
    *static_cast<int *>(arg) = 1;
    return 0;
}

// The zero entry ends the table; mediastreamer2 looks for it instead of a length.
MSFilterMethod deviceMethods[] = {
    {MS_FILTER_SET_SAMPLE_RATE, setRate},
    {MS_FILTER_GET_SAMPLE_RATE, getRate},
    {MS_FILTER_SET_NCHANNELS, setChannels},
    {MS_FILTER_GET_NCHANNELS, getChannels},
    {0, nullptr},
};

MSFilterDesc readerDesc = {MS_FILTER_PLUGIN_ID, "SipAgentNullRead", "Null capture device", MS_FILTER_OTHER,
                           nullptr, 0, 1, deviceInit, readerPreprocess, readerProcess, leaveLink,
                           deviceUninit, deviceMethods, 0};

MSFilterDesc writerDesc = {MS_FILTER_PLUGIN_ID, "SipAgentNullWrite", "Null playback device", MS_FILTER_OTHER,
                           nullptr, 1, 0, deviceInit, useLink, writerProcess, leaveLink,
                           deviceUninit, deviceMethods, 0};

MSFilter *createDevice(MSSndCard *card, MSFilterDesc *desc)
{
    // Creating the filter runs deviceInit, so its state already exists on the next line.
    MSFilter *f = ms_factory_create_filter_from_desc(ms_snd_card_get_factory(card), desc);
    DeviceState *s = stateOf(f);
    const auto *data = static_cast<const TapDevice *>(card->data);
    s->tap = data->tap;
    s->link = data->link;
    // Must come before the rate is negotiated, since setRate compares against it; the discard
    // device starts at kDefaultRate.
    if (s->tap)
        s->rate = s->tap->rate();
    return f;
}

MSFilter *createReader(MSSndCard *card) { return createDevice(card, &readerDesc); }
MSFilter *createWriter(MSSndCard *card) { return createDevice(card, &writerDesc); }

// Declared ahead because cardDesc and duplicateCard refer to each other.
MSSndCard *duplicateCard(MSSndCard *card);

MSSndCardDesc cardDesc = [] {
    MSSndCardDesc d{};
    d.driver_type = "SipAgentNull";
    d.create_reader = createReader;
    d.create_writer = createWriter;
    d.duplicate = duplicateCard;
    return d;
}();

MSSndCard *duplicateCard(MSSndCard *card)
{
    MSSndCard *copy = ms_snd_card_new_with_name(&cardDesc, card->name);
    // The copy shares the same TapDevice; cardDesc sets no uninit, so destroying a card does not
    // free it.
    copy->data = card->data;
    copy->capabilities = card->capabilities;
    return copy;
}

std::string addCard(MSFactory *factory, const char *name, const TapDevice *data, unsigned capabilities)
{
    MSSndCard *card = ms_snd_card_new_with_name(&cardDesc, name);
    card->data = const_cast<TapDevice *>(data);
    card->capabilities = capabilities;
    ms_snd_card_manager_add_card(ms_factory_get_snd_card_manager(factory), card);
    return ms_snd_card_get_string_id(card);
}

} // namespace

NullCardIds addNullCards(MSFactory *factory, const TapDevice *tap)
{
    // Static because the card keeps its address after this function returns.
    static const TapDevice nothing;
    NullCardIds ids;
    ids.tap = addCard(factory, "tap", tap, MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK);
    ids.discard = addCard(factory, "discard", &nothing, MS_SND_CARD_CAP_PLAYBACK);
    return ids;
}

} // namespace sipagent
