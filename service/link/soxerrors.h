// soxerrors.h - error codes of the socket layer and their texts.
//
// The socket layer reports failures with the classic WinSock error numbers the
// client-side tooling and the logs know (10048 "Address already in use", ...);
// errno values of this system are mapped onto them.
#pragma once
#include <QString>

// The text of a WinSock error number; "Unrecognized WinSock error" for any other.
QString SoxErrorText(int code);

// The WinSock number of an errno value; an errno without one is returned as it is.
int WinSockCode(int errnoValue);
