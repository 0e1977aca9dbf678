/*
 * agentcodepage.h - texts between the host's code page and UTF-8.
 *
 * The host speaks its code page (GBK unless SIPAGENT_CODEPAGE names another
 * iconv encoding); the SIP stack and file names are UTF-8. Bytes that do not
 * convert become "?".
 */
#ifndef SIPAGENT_CODEPAGE_H
#define SIPAGENT_CODEPAGE_H

#include <string>
#include <string_view>

namespace sipagent {

std::string hostCodePage(); // from the environment, "GBK" by default
std::string convertText(std::string_view text, const std::string &from, const std::string &to);

inline std::string toUtf8(std::string_view hostText) { return convertText(hostText, hostCodePage(), "UTF-8"); }
inline std::string fromUtf8(std::string_view utf8) { return convertText(utf8, "UTF-8", hostCodePage()); }

} // namespace sipagent

#endif
