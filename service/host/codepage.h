// codepage.h - the 8-bit code page of the client link, the log file and config.ini.
//
// The code page is the per-user setting "CodePage" (default GBK). Bytes that are not
// valid in it decode to U+FFFD; characters it cannot encode become "?".
#pragma once
#include <QByteArray>
#include <QString>

QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);
QString FromAnsi(const char *text, int maxLength); // stops at the first NUL

// Switches the code page (an iconv name); returns false and keeps the old one when
// the name is unknown.
bool SetCodePage(const QByteArray &name);
QByteArray CodePage();
