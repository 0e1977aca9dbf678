// secrets.cpp - the masking of logged messages.
#include "secrets.h"

#include "json.h"

#include <algorithm>

QString MaskSecrets(const QString &text, const SecretKeyTest &isSecret)
{
    auto spans = JsonMemberSpans(text);
    std::erase_if(spans, [&](const JsonMemberSpan &span) { return !isSecret(span.key); });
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
