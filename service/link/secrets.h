// secrets.h - the masking of message texts before they are logged.
#pragma once
#include <QString>

#include <functional>

// Whether a key (as the JSON reader reads it: blanks and quotes dropped) names a
// secret. The link asks the settings table and its own request table (dispatch.h).
using SecretKeyTest = std::function<bool(const QString &key)>;

// The message text as the verbose log shows it: the value of every member whose key
// is secret, at any depth and however the client spelled the key, replaced by
// "***" (quotes included); everything else unchanged.
QString MaskSecrets(const QString &text, const SecretKeyTest &isSecret);
