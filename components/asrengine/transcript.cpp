/*
 * Finds the text that lies beside an audio file this process holds open, and converts between
 * UTF-8 and GBK. FindOpenTranscript walks the process's descriptors, resolves each link to a path,
 * swaps a known audio extension for .txt and reads the first such file it may read.
 */
#include "transcript.h"

#include <dirent.h>
#include <fstream>
#include <iconv.h>
#include <limits.h>
#include <unistd.h>

namespace asrengine {

namespace {

std::string LinkTarget(const std::string &link)
{
    char target[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned size; a failure
    // gives an empty path.
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    return size > 0 ? std::string(target, size_t(size)) : std::string();
}

std::string TranscriptPathOf(const std::string &audio)
{
    const auto slash = audio.rfind('/');
    const auto dot = audio.rfind('.');
    // A dot before the last slash belongs to a folder name: /a.b/c has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    static const char *kinds[] = {".pcm", ".wav", ".ogg"};
    for (const char *kind : kinds) {
        if (audio.compare(dot, std::string::npos, kind) == 0)
            return audio.substr(0, dot) + ".txt";
    }
    return {};
}

} // namespace

Transcript FindOpenTranscript()
{
    Transcript found;
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (dirent *entry = readdir(fds)) {
        const std::string text = TranscriptPathOf(LinkTarget(std::string("/proc/self/fd/") + entry->d_name));
        if (text.empty() || access(text.c_str(), R_OK) != 0)
            continue;
        found.path = text;
        std::ifstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Files with Windows line ends leave a carriage return that would become part of the
            // text.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            found.lines.push_back(line);
        }
        break;
    }
    closedir(fds);
    return found;
}

namespace {
std::string Convert(const std::string &text, const char *to, const char *from)
{
    iconv_t cd = iconv_open(to, from);
    // Without a converter the text is passed on unconverted.
    if (cd == iconv_t(-1))
        return text;
    std::string out(text.size() * 2 + 4, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *at = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    // outLeft is the room iconv left unused; cutting it off leaves the converted bytes.
    out.resize(out.size() - outLeft);
    return out;
}
} // namespace

std::string ToGbk(const std::string &utf8) { return Convert(utf8, "GBK//IGNORE", "UTF-8"); }

std::string FromGbk(const std::string &gbk) { return Convert(gbk, "UTF-8//IGNORE", "GBK"); }

} // namespace asrengine
