// sipdecode.h - the softphone's rules that need no component: the text of an
// event record, the caller number of an incoming call, the volume steps, the
// password token and the local ports the component starts on.
#pragma once
#include "dialhost/messagesink.h"

#include <QList>
#include <QString>

// The record's text: from the code page, the first textLength characters when
// that is positive, without NUL characters, trimmed.
QString SipEventText(const SipEvent &event);
// The record's text as a file path (the played file's): in the file system's
// encoding, the first textLength bytes when that is positive.
QString SipEventPath(const SipEvent &event);

// The caller number of an incoming-call text: `"name" <sip:user@host>` or
// `<sip:user@host>`. A display name shorter than 9 characters (quotes included)
// gives the user part of the URI (the last word), a longer one is the number
// itself.
QString SipCallerNumber(const QString &text);

// A received DTMF code as its digit: RFC 2833 digits come as the digit's
// character code, SIP INFO digits as the code minus that of "0"; both give the
// same digit. A code of neither kind stays a number.
QString SipDtmfDigit(int code);

// A volume step and the component level it maps to; the step is clamped to the
// table (a negative step becomes 0, one beyond the end the last).
struct SipLevel {
    int step;
    int level;
};
SipLevel SipMicLevel(int step); // 8 steps, step 2 unchanged
SipLevel SipSpkLevel(int step); // 17 steps, step 3 unchanged

// The password sent for user: a token ("@" + code) whose code matches the user's
// check value becomes the derived password; anything else is sent as it is. The
// rule is off while either salt is empty.
QString SipPassword(const QString &user, const QString &password, const QString &firstSalt,
                    const QString &secondSalt);

// A local SIP port from a fraction in [0, 1): 6010 + 256 * fraction, rounded.
int SipPortFrom(double fraction);
// A port of the same range other than those already tried, chosen by a fraction in
// [0, 1) among the ones left; 0 when every port of the range was tried.
int SipPortOtherThan(const QList<int> &tried, double fraction);
// A port moved on after a registration time-out: port + 256 * fraction, rounded.
int SipPortAfter(int port, double fraction);
