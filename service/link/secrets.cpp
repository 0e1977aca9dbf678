// secrets.cpp - the secret-key table and the masking of logged messages.
#include "secrets.h"

#include "json.h"

#include <algorithm>

namespace {

// A key that contains one of these words is secret: sipLogin's password, the
// settings softPhonePassword, apiConfigKey, aliyunKeySecret, the cloud status
// service's cloudStatusAuthorization. A new kind of secret is one more row.
const char *const kSecretWords[] = {
    "password",
    "secret",
    "key",
    "authorization",
};

} // namespace

bool IsSecretMember(const QString &key)
{
    return std::any_of(std::begin(kSecretWords), std::end(kSecretWords),
                       [&](const char *word) { return key.contains(QLatin1String(word), Qt::CaseInsensitive); });
}

QString MaskSecrets(const QString &text)
{
    auto spans = JsonMemberSpans(text);
    std::erase_if(spans, [](const JsonMemberSpan &span) { return !IsSecretMember(span.key); });
    std::sort(spans.begin(), spans.end(), [](const JsonMemberSpan &a, const JsonMemberSpan &b) { return a.start < b.start; });
    QString masked;
    int done = 0; // text before this position is in masked already
    for (const JsonMemberSpan &span : spans) {
        if (span.start < done) // inside a secret value masked already
            continue;
        masked += QStringView(text).mid(done, span.start - done);
        masked += QStringLiteral("\"***\"");
        done = span.start + span.length;
    }
    masked += QStringView(text).mid(done);
    return masked;
}
