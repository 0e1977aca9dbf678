// boxconfig.h - virtualbox.ini: what box is plugged in and how its line behaves.
//
// Lines "key = value"; keys ignore letter case; "#" and ";" start comments;
// "[section]" lines are allowed and ignored. Unknown keys and bad values are
// reported as warnings and leave the default in place.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vbox {

enum class FarEnd { Answer, Busy, NoAnswer };

// Timing and behaviour of one telephone line and its far end.
struct LineSetup {
    bool dialTone = true;
    FarEnd farEnd = FarEnd::Answer;
    int answerMs = 2000;        // far end answers this long after dialling ended
    int noAnswerMs = 60000;     // an unanswered call turns into busy tone
    int ringIntervalMs = 5000;  // one ring cycle of an incoming call
    int busyToneMs = 700;       // one busy tone with its pause
    int lineCheckMs = 500;      // a line-state check's answer, at most the host's allowance;
                                // 0: held until the control channel's "linecheck"
    double timeScale = 1.0;     // every timing of the line, fixed or set, lasts this
                                // fraction of its length, in (0, 1]
};

struct BoxConfig {
    bool plugged = true;
    std::vector<int> serials{1001};  // one per channel
    bool headset = true;
    bool reversePolarity = false;
    int refuseSharedOpens = 0;       // shared-mode opens refused before one succeeds
    std::string farFile;             // WAV the far end says; relative to the box folder
    std::string codePage = "GBK";    // of texts exchanged with the host
    LineSetup line;
};

struct ConfigResult {
    BoxConfig config;
    std::vector<std::string> warnings;
};

ConfigResult ParseBoxConfig(std::string_view text);

// Reads the file; a missing file gives the defaults without warnings.
ConfigResult LoadBoxConfig(const std::string &path);

} // namespace vbox
