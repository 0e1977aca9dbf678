// box.h - the virtual voice box: its channels, their lines, playbacks and
// recordings, behind the operations of the QNV_ functions.
//
// No threads and no sockets: the caller holds whatever lock it needs, passes
// the current time, calls advance() at or after nextDeadline(), and collects
// the events with takeEvents(). Texts from and to the host are in its code
// page; file names are the file system's bytes, as the host gives them.
#pragma once
#include "boxconfig.h"
#include "linemodel.h"
#include "media.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vbox {

struct ChannelEvent {
    int channel = 0;
    LineEvent event;
};

struct Channel {
    int serial = 0;
    std::unique_ptr<LineModel> line;
    std::shared_ptr<const wavfile::Audio> farVoice;
    std::string farFile;  // UTF-8, as given
    std::map<int, Playback> playbacks;
    std::map<int, std::unique_ptr<Recording>> recordings;
};

class VirtualBox {
public:
    // Loads the far end's file of the configuration; a file that cannot be
    // read is reported in warnings and leaves the far end silent.
    VirtualBox(const BoxConfig &config, std::string folder, std::vector<std::string> &warnings);
    VirtualBox(const VirtualBox &) = delete;
    VirtualBox &operator=(const VirtualBox &) = delete;

    int channelCount() const { return int(channels_.size()); }
    bool plugged() const { return plugged_; }

    // The QNV_ operations: -1 for a channel that does not exist, 0 for a
    // refused operation and for every operation once the box is unplugged.
    int devInfo(int channel, int what) const;
    int setControl(int channel, int code, int value, Ms now);
    int control(int channel, int code) const;
    int setParam(int channel, int code, int value);
    int param(int channel, int code) const;
    int general(int channel, int code, int value, const char *text, Ms now);
    int playFile(int channel, int code, int handle, int value, const char *text, Ms now);
    int recordFile(int channel, int code, int a, int b, char *path, Ms now);

    // For the control channel.
    Channel *channel(int index);
    const Channel *channel(int index) const;
    std::string setFarFile(int channel, const std::string &utf8Path);
    void unplug(Ms now);
    std::optional<std::string> toHost(std::string_view utf8) const;
    std::string toUtf8(std::string_view host) const;

    void advance(Ms now);
    std::optional<Ms> nextDeadline(Ms now) const;
    std::vector<ChannelEvent> takeEvents();
    // Ends every playback and finishes every recording.
    void shutDown(Ms now);

private:
    bool usable(int channel) const { return plugged_ && channel >= 0 && channel < channelCount(); }
    LineSound soundOf(const Channel &ch) const;
    std::string loadVoice(Channel &ch, const std::string &utf8Path);

    BoxConfig config_;
    std::string folder_;
    bool plugged_ = true;
    int nextHandle_ = 1;
    std::vector<Channel> channels_;
    std::vector<ChannelEvent> events_;
};

} // namespace vbox
