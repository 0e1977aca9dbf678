// secrets.h - the keys whose values never reach a log line, and the masking of
// message texts before they are logged.
#pragma once
#include <QString>

// True when the key names a secret: as the JSON reader reads keys (blanks and
// quotes dropped) and without regard to case, as the settings table compares them,
// it contains a word of the secret-key table in secrets.cpp.
bool IsSecretMember(const QString &key);

// The message text as the verbose log shows it: the value of every member whose key
// is secret, at any depth and however the client spelled the key, replaced by
// "***" (quotes included); everything else unchanged.
QString MaskSecrets(const QString &text);
