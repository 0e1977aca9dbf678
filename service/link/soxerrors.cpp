// soxerrors.cpp - the two tables: WinSock number -> text, errno -> WinSock number.
#include "soxerrors.h"

#include <cerrno>

namespace {

// One row covers the numbers first to last, both included; a single code has the two equal, a run
// such as 10102 to 10106 shares one text.
struct Text {
    int first, last;
    const char *text;
};

// The ranges do not overlap, so the order of the rows does not change a result. Keep it that way
// when adding one: the search stops at the first row that fits. Every code that kErrno can yield
// has a row here.
const Text kTexts[] = {
    {10000, 10000, "General WinSock subsystem failure"},
    {10004, 10004, "Interrupted function call"},
    {10009, 10009, "Unknown"},
    {10013, 10013, "Permission Denied"},
    {10014, 10014, "Bad address"},
    {10022, 10022, "Invalid argument"},
    {10024, 10024, "Too many open files"},
    {10035, 10035, "Resource temporarily unavailable"},
    {10036, 10036, "Operation now in progress"},
    {10037, 10037, "Operation already in progress"},
    {10038, 10038, "Socket operation on non-socket"},
    {10039, 10039, "Destination address required"},
    {10040, 10040, "Message too long"},
    {10041, 10041, "Protocol wrong type for socket"},
    {10042, 10042, "Bad protocol option"},
    {10043, 10043, "Protocol not supported"},
    {10044, 10044, "Socket type not supported"},
    {10045, 10045, "Operation not supported"},
    {10046, 10046, "Protocol family not supported"},
    {10047, 10047, "Address family not supported by protocol family"},
    {10048, 10048, "Address already in use"},
    {10049, 10049, "Cannot assign requested address"},
    {10050, 10050, "Network is down"},
    {10051, 10051, "Network is unreachable"},
    {10052, 10052, "Network dropped connection on reset"},
    {10053, 10053, "Software caused connection abort"},
    {10054, 10054, "Connection reset by peer"},
    {10055, 10055, "No buffer space available"},
    {10056, 10056, "Socket is already connected"},
    {10057, 10057, "Socket is not connected"},
    {10058, 10058, "Cannot send after socket shutdown"},
    {10059, 10059, "Too many references: can't splice"},
    {10060, 10060, "Connection timed out"},
    {10061, 10061, "Connection refused"},
    {10062, 10062, "Too many levels of symbolic links"},
    {10063, 10063, "File name too long"},
    {10064, 10064, "Host is down"},
    {10065, 10065, "No route to host"},
    {10066, 10066, "Directory not empty"},
    {10067, 10067, "Too many processes"},
    {10068, 10068, "Too many users"},
    {10069, 10069, "Disk quota exceeded"},
    {10070, 10070, "Stale NFS file handle"},
    {10071, 10071, "Too many levels of remote in path"},
    {10091, 10091, "Network subsystem is unavailable"},
    {10092, 10092, "WinSock.DLL version out of range"},
    {10093, 10093, "Successful WSAStartup not yet performed"},
    {10094, 10094, "Graceful shutdown in progress"},
    {10101, 10101, "Graceful shutdown in progress"},
    {10102, 10106, "Unknown"},
    {10107, 10107, "System call failure"},
    {10108, 10108, "Unknown"},
    {10109, 10109, "Class type not found"},
    {10110, 10112, "Unknown"},
    {11001, 11001, "Host not found"},
    {11002, 11002, "Non-authoritative host not found"},
    {11003, 11003, "This is a non-recoverable error"},
    {11004, 11004, "Valid name, no data record of requested type"},
};

// One errno value and the WinSock number it is reported as.
struct Map {
    int errnoValue, code;
};

// Several errno values may share a number (EACCES and EPERM both give 10013), so a code cannot be
// turned back into its errno. EWOULDBLOCK needs no row: on Linux it equals EAGAIN.
const Map kErrno[] = {
    {EINTR, 10004}, {EACCES, 10013}, {EPERM, 10013}, {EFAULT, 10014}, {EINVAL, 10022},
    {EMFILE, 10024}, {ENFILE, 10024}, {EAGAIN, 10035}, {EINPROGRESS, 10036}, {EALREADY, 10037},
    {ENOTSOCK, 10038}, {EBADF, 10038}, {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041}, {ENOPROTOOPT, 10042}, {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048}, {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051}, {ENETRESET, 10052}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
    {ENOBUFS, 10055}, {ENOMEM, 10055}, {EISCONN, 10056}, {ENOTCONN, 10057},
    {ESHUTDOWN, 10058}, {EPIPE, 10058}, {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062}, {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066}, {EUSERS, 10068}, {EDQUOT, 10069},
    {ESTALE, 10070}, {EREMOTE, 10071},
};

} // namespace

// Expects a WinSock number, so an errno goes through WinSockCode first: ECONNREFUSED becomes 10061
// and then "Connection refused".
QString SoxErrorText(int code)
{
    // Both bounds count: 10104 lies between 10102 and 10106 and reads "Unknown".
    for (const Text &t : kTexts)
        if (code >= t.first && code <= t.last)
            return QString::fromLatin1(t.text);
    // Also reached by code 0, which the socket layer raises for its own refusals, and by an errno
    // that WinSockCode passed through unmapped.
    return QStringLiteral("Unrecognized WinSock error");
}

// Takes the errno by value; a caller that runs other calls before reporting has to save it first,
// as the receive pass does around its event processing.
int WinSockCode(int errnoValue)
{
    for (const Map &m : kErrno)
        if (m.errnoValue == errnoValue)
            return m.code;
    // Linux errno values lie far below 10000, so an unmapped one cannot be mistaken for a WinSock
    // number. Zero stays zero, which cSox::OnError drops.
    return errnoValue;
}
