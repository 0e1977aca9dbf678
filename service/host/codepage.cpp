#include "codepage.h"

#include <QList>

#include <dialhost/conversions.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

QByteArray currentCodePage = "GBK";
bool asciiAsIs = true; // the code page writes the characters 0 to 127 as those bytes

bool Ascii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool Ascii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Runs iconv over the whole input. Invalid or unconvertible input is replaced by
// `replacement` (already in the target encoding), one input unit at a time.
QByteArray Convert(const QByteArray &input, const char *to, const char *from,
                   const QByteArray &replacement, int skipUnit)
{
    const dialhost::ThreadConversion conversion(to, from);
    const iconv_t cd = conversion.get();
    if (cd == iconv_t(-1))
        return input;
    QByteArray out;
    out.reserve(input.size() * 2 + 8);
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    char buffer[1024];
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, int(sizeof buffer - outLeft));
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace the offending unit and go on.
        out.append(replacement);
        const size_t skip = std::min(size_t(skipUnit), inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

} // namespace

QByteArray ToAnsi(const QString &text)
{
    if (asciiAsIs && Ascii(text)) // most lines and messages: no conversion needed
        return text.toLatin1();
    // From UTF-32 so that one unit is one character whatever it is.
    QByteArray ucs4;
    const QList<uint> points = text.toUcs4();
    ucs4.resize(points.size() * 4);
    std::memcpy(ucs4.data(), points.constData(), size_t(ucs4.size()));
    return Convert(ucs4, currentCodePage.constData(), "UTF-32LE", "?", 4);
}

QString FromAnsi(const QByteArray &bytes)
{
    if (asciiAsIs && Ascii(bytes))
        return QString::fromLatin1(bytes);
    const QByteArray utf8 = Convert(bytes, "UTF-8", currentCodePage.constData(), "\xEF\xBF\xBD", 1);
    return QString::fromUtf8(utf8);
}

QString FromAnsi(const char *text, int maxLength)
{
    const void *nul = std::memchr(text, 0, size_t(maxLength));
    const int length = nul ? int(static_cast<const char *>(nul) - text) : maxLength;
    return FromAnsi(QByteArray(text, length));
}

bool SetCodePage(const QByteArray &name)
{
    iconv_t cd = iconv_open("UTF-8", name.constData());
    if (cd == iconv_t(-1))
        return false;
    iconv_close(cd);
    currentCodePage = name;
    QByteArray ascii(128, '\0');
    for (int c = 0; c < 128; ++c)
        ascii[c] = char(c);
    asciiAsIs = Convert(ascii, name.constData(), "UTF-8", "?", 1) == ascii;
    return true;
}

QByteArray CodePage()
{
    return currentCodePage;
}
