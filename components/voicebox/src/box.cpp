/*
 * Applies the host's operations to the channels, each with a line model and maps of playbacks and
 * recordings by handle. Every operation passes the usable() guard first and then goes to the
 * channel's line or to one of its maps. Events come from two places, the callback given to each
 * line and the playbacks that advance() finds ended, and wait in events_ until takeEvents().
 * Recordings are fed by soundOf(), which mixes the far end's voice with the channel's running
 * playbacks, so wherever both are touched the recordings come before the playbacks are removed.
 */
#include "box.h"

#include "charset.h"
#include "dialhost/voiceboxcodes.h"
#include "boxwav.h"

#include <cstring>
#include <utility>

namespace vbox {
namespace {

constexpr size_t kPathBuffer = 260;  // the host's path buffers
constexpr Ms kRecordTickMs = 100;    // recordings are written this often

} // namespace

VirtualBox::VirtualBox(const BoxConfig &config, std::string folder, std::vector<std::string> &warnings)
    : config_(config), folder_(std::move(folder))
{
    // The vector gets its size here and keeps it, so the pointers that channel() hands out stay
    // valid as long as the box.
    channels_.resize(config_.serials.size());
    for (size_t i = 0; i < channels_.size(); ++i) {
        Channel &ch = channels_[i];
        ch.serial = config_.serials[i];
        // The callback keeps `this`, so the box must stay at its address; the class forbids
        // copying for that to hold.
        ch.line = std::make_unique<LineModel>(config_.line, config_.headset, [this, i](const LineEvent &e) {
            events_.push_back({int(i), e});
        });
        if (!config_.farFile.empty()) {
            // A relative name is taken from the box folder: "voice.wav" with folder "/opt/box"
            // gives "/opt/box/voice.wav".
            std::string path = config_.farFile[0] == '/' ? config_.farFile : folder_ + "/" + config_.farFile;
            if (std::string error = loadVoice(ch, path); !error.empty())
                warnings.push_back("farFile: " + error);
        }
    }
}

int VirtualBox::devInfo(int channel, int what) const
{
    // The channel count is the box's: the host asks it with the index of the
    // shared open that succeeded, which need not be a channel.
    if (what == InfoChannels && plugged_)
        return channelCount();
    // An unplugged box also gets here when asked for its channel count, and answers 0.
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    switch (what) {
    case InfoSerial: return channels_[channel].serial;
    case InfoCapabilities: return config_.reversePolarity ? kCapReversePolarity : 0;
    default: return 0;
    }
}

int VirtualBox::setControl(int channel, int code, int value, Ms now)
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    return channels_[channel].line->setControl(code, value, now);
}

int VirtualBox::control(int channel, int code) const
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    return channels_[channel].line->control(code);
}

int VirtualBox::setParam(int channel, int code, int value)
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    channels_[channel].line->setParam(code, value);
    // 1 says only that the channel was usable; what the line made of the code is not passed on.
    return 1;
}

int VirtualBox::param(int channel, int code) const
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    return channels_[channel].line->param(code);
}

int VirtualBox::general(int channel, int code, int value, const char *text, Ms now)
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    return channels_[channel].line->general(code, value, text ? text : "", now);
}

int VirtualBox::playFile(int channel, int code, int handle, int value, const char *text, Ms now)
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    auto &playbacks = channels_[channel].playbacks;
    // A start ignores `handle` and `value`. A file that cannot be read gives 0, which is never a
    // handle because the counter begins at 1.
    if (code == PlayStart) {
        wavfile::Audio audio;
        std::string error;
        if (!text || !ReadWav(text, audio, error))
            return 0;
        // One counter serves the playbacks and recordings of all channels: a playback may get 1
        // and the next recording 2. Lookups use the map of the channel named, so a handle given
        // with another channel is refused.
        int h = nextHandle_++;
        playbacks.emplace(h, Playback(text, std::make_shared<const wavfile::Audio>(std::move(audio)), now));
        return h;
    }
    auto it = playbacks.find(handle);
    if (it == playbacks.end())
        return 0;
    switch (code) {
    case PlayVolume: it->second.setVolume(value); return 1;
    case PlayPause: it->second.pause(now); return 1;
    case PlayResume: it->second.resume(now); return 1;
    // A playback stopped by the host leaves no EvPlayEnd; that event comes only from advance().
    case PlayStop: playbacks.erase(it); return 1;
    default: return 0;
    }
}

// The meaning of `a` and `b` depends on the code: `a` is the handle for everything but a start,
// which ignores both, and `b` is the volume or the size of the buffer at `path`.
int VirtualBox::recordFile(int channel, int code, int a, int b, char *path, Ms now)
{
    if (!usable(channel))
        return plugged_ ? -1 : 0;
    Channel &ch = channels_[channel];
    if (code == RecordStart) {
        // A path that does not fit the host's buffer is refused, never cut:
        // the host could not name the file it would record.
        if (!path || strnlen(path, kPathBuffer) >= kPathBuffer)
            return 0;
        std::string hostPath(path);
        auto rec = std::make_unique<Recording>(hostPath, now);
        // A recording that cannot open its file is dropped here, before it takes a handle.
        if (hostPath.empty() || !rec->open(hostPath))
            return 0;
        int h = nextHandle_++;
        ch.recordings.emplace(h, std::move(rec));
        return h;
    }
    auto it = ch.recordings.find(a);
    if (it == ch.recordings.end())
        return 0;
    Recording &rec = *it->second;
    switch (code) {
    case RecordVolume:
        rec.setVolume(b);
        return 1;
    case RecordPath: {
        if (!path || b < 1)
            return 0;
        // One byte is kept for the NUL, and a larger `b` is cut to the 260-byte buffer. With b =
        // 10 and a path of 25 bytes, 9 bytes are copied and 9 is returned; b = 1 gives an empty
        // text and 0.
        size_t room = std::min<size_t>(size_t(b), kPathBuffer) - 1;
        size_t n = std::min(room, rec.hostPath().size());
        std::memcpy(path, rec.hostPath().data(), n);
        path[n] = '\0';
        return int(n);
    }
    case RecordStop:
        rec.finish(now, soundOf(ch));
        ch.recordings.erase(it);
        return 1;
    default:
        return 0;
    }
}

Channel *VirtualBox::channel(int index)
{
    return index >= 0 && index < channelCount() ? &channels_[index] : nullptr;
}

const Channel *VirtualBox::channel(int index) const
{
    return index >= 0 && index < channelCount() ? &channels_[index] : nullptr;
}

std::string VirtualBox::loadVoice(Channel &ch, const std::string &utf8Path)
{
    // The file is read into a new object and stored only on success, so a failed load keeps the
    // earlier voice and file name.
    auto audio = std::make_shared<wavfile::Audio>();
    std::string error;
    if (!ReadWav(utf8Path, *audio, error))
        return error;
    ch.farVoice = std::move(audio);
    ch.farFile = utf8Path;
    return {};
}

std::string VirtualBox::setFarFile(int channel, const std::string &utf8Path)
{
    // at() throws std::out_of_range for a channel that does not exist, so the index must be
    // checked before.
    return loadVoice(channels_.at(channel), utf8Path);
}

void VirtualBox::unplug(Ms now)
{
    // Without its cable the box records nothing more: every recording ends
    // with what it holds, as the host can no longer stop it.
    for (Channel &ch : channels_) {
        for (auto &[handle, rec] : ch.recordings)
            rec->finish(now, soundOf(ch));
        ch.recordings.clear();
        // Only now may the line and the playbacks change, as the recordings finished above draw
        // their sound from both. The playbacks go without an EvPlayEnd.
        ch.line->usbLost();
        ch.playbacks.clear();
    }
    plugged_ = false;
}

std::optional<std::string> VirtualBox::toHost(std::string_view utf8) const
{
    return Convert(utf8, "UTF-8", config_.codePage);
}

std::string VirtualBox::toUtf8(std::string_view host) const
{
    // Text that cannot be converted is returned with its bytes unchanged, so the result is not
    // certain to be UTF-8.
    return Convert(host, config_.codePage, "UTF-8").value_or(std::string(host));
}

LineSound VirtualBox::soundOf(const Channel &ch) const
{
    const wavfile::Audio *voice = ch.farVoice.get();
    std::optional<Ms> since = ch.line->talkingSince();
    const auto *playbacks = &ch.playbacks;
    // The function returned holds bare pointers into the channel and the talking time as it was at
    // this moment. Use it at once, and make a new one after any change to the voice or the line.
    return [voice, since, playbacks](double atMs) {
        int sum = FarSample(voice, since, atMs);
        for (const auto &[handle, play] : *playbacks)
            sum += play.sampleAt(atMs);
        return sum;
    };
}

void VirtualBox::advance(Ms now)
{
    for (size_t i = 0; i < channels_.size(); ++i) {
        Channel &ch = channels_[i];
        // Recordings advance first, so they still hear a playback that ends in this same step.
        for (auto &[handle, rec] : ch.recordings)
            rec->advance(now, soundOf(ch));
        ch.line->advance(now);
        for (auto it = ch.playbacks.begin(); it != ch.playbacks.end();) {
            // A playback without an end time is kept, however late it is.
            auto end = it->second.endsAt();
            if (end && *end <= now) {
                // The event takes the handle and path from the entry, so it must be built before
                // the erase.
                events_.push_back({int(i), LineEvent{EvPlayEnd, it->first, it->second.hostPath()}});
                it = ch.playbacks.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Gives the earliest of the lines' deadlines, the playbacks' ends and the next recording tick, or
// nothing if there are none. At now = 3150 with a recording running, a playback ending at 3200 and
// a line due at 5000, the tick is 3250 and the result 3200.
std::optional<Ms> VirtualBox::nextDeadline(Ms now) const
{
    std::optional<Ms> next;
    auto consider = [&](std::optional<Ms> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    for (const Channel &ch : channels_) {
        consider(ch.line->nextDeadline());
        for (const auto &[handle, play] : ch.playbacks)
            consider(play.endsAt());
        if (!ch.recordings.empty())
            consider(now + kRecordTickMs);
    }
    return next;
}

std::vector<ChannelEvent> VirtualBox::takeEvents()
{
    // The queue is left empty, so each event is handed out once.
    return std::exchange(events_, {});
}

void VirtualBox::shutDown(Ms now)
{
    // Unlike unplug(), this leaves the lines alone and the box plugged in.
    for (Channel &ch : channels_) {
        for (auto &[handle, rec] : ch.recordings)
            rec->finish(now, soundOf(ch));
        ch.recordings.clear();
        ch.playbacks.clear();
    }
}

} // namespace vbox
