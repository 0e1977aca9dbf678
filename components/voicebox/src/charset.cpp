/*
 * Converts a whole text in one iconv call and trims blanks without copying.
 */
#include "charset.h"

#include <cerrno>
#include <iconv.h>

namespace vbox {

std::optional<std::string> Convert(std::string_view text, const std::string &from, const std::string &to)
{
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == iconv_t(-1))
        return std::nullopt;
    // Four bytes of room for each input byte, plus four: a text of 2 bytes gets 12.
    std::string out(text.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // Any failure, a full buffer included, drops the partial output.
    if (rc == size_t(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

} // namespace vbox

namespace vbox {

std::string_view Trim(std::string_view text)
{
    const char *blank = " \t\r\n";
    size_t b = text.find_first_not_of(blank);
    if (b == std::string_view::npos)
        return {};
    // Returns a view into the caller's text, which must outlive it.
    return text.substr(b, text.find_last_not_of(blank) - b + 1);
}

} // namespace vbox
