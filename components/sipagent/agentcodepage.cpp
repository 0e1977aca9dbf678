#include "agentcodepage.h"

#include <dialhost/conversions.h>

#include <cerrno>
#include <cstdlib>
#include <iconv.h>

namespace sipagent {

std::string hostCodePage()
{
    const char *name = std::getenv("SIPAGENT_CODEPAGE");
    return name && *name ? name : "GBK";
}

std::string convertText(std::string_view text, const std::string &from, const std::string &to)
{
    if (from == to)
        return std::string(text);
    const dialhost::ThreadConversion conversion(to.c_str(), from.c_str());
    const iconv_t cd = conversion.get();
    if (cd == iconv_t(-1))
        return std::string(text);
    std::string out;
    char buffer[256];
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, size_t(dst - buffer));
        if (r == size_t(-1) && errno != E2BIG) {
            // Invalid or truncated sequence: one "?" for the byte, go on.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    return out;
}

} // namespace sipagent
