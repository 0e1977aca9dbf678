#include "sipdecode.h"

#include "codepage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kFirstPort = 6010;
constexpr int kPortSpan = 256;
constexpr int kLongDisplayName = 9;
constexpr int kCheckLength = 8;

std::vector<int> Table(const char *text)
{
    std::vector<int> table;
    for (const QString &value : QString(text).split(','))
        table.push_back(value.toInt());
    return table;
}

SipLevel Clamped(const std::vector<int> &table, int step)
{
    const int last = int(table.size()) - 1;
    // The table must not be empty. With 8 entries, step -3 becomes 0 and step 20 becomes 7; the
    // corrected step is returned along with its level.
    step = step < 0 ? 0 : step >= last ? last : step;
    return {step, table[size_t(step)]};
}

// "<sip:user@host>": the user part; empty without an "@" after the first character.
QString UriUser(const QString &uri)
{
    const int at = uri.indexOf('@', 1);
    if (at < 0)
        return {};
    QString user = uri.left(at);
    if (user.startsWith("<sip:"))
        user.remove(0, 5);
    return user;
}

QString Md5Prefix(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex())
        .left(kCheckLength)
        .toUpper();
}

} // namespace

QString SipEventText(const SipEvent &event)
{
    QString text = FromAnsi(event.text, SIP_EVENT_TEXT_SIZE);
    if (event.textLength > 0)
        text = text.left(event.textLength);
    text.remove(QChar(0));
    return text.trimmed();
}

QString SipEventPath(const SipEvent &event)
{
    QByteArray bytes(event.text, int(qstrnlen(event.text, SIP_EVENT_TEXT_SIZE)));
    if (event.textLength > 0)
        bytes.truncate(event.textLength);
    return QFile::decodeName(bytes);
}

QString SipCallerNumber(const QString &text)
{
    if (text.startsWith("<sip:"))
        return UriUser(text);
    const QStringList words = text.split(' ');
    // The URI is the last word, also after a display name with blanks in it.
    if (words[0].size() < kLongDisplayName)
        return words.size() > 1 ? UriUser(words.last()) : QString();
    return QString(words[0]).remove('"');
}

QString SipDtmfDigit(int code)
{
    const auto isDigit = [](int c) {
        return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
    };
    if (isDigit(code))
        return QString(QChar(code));
    // Code 5 becomes 53, the character "5"; code 53 was already caught above. Code 11 would give
    // ";", so it stays "11".
    if (isDigit(code + '0'))
        return QString(QChar(code + '0'));
    return QString::number(code);
}

SipLevel SipMicLevel(int step)
{
    static const std::vector<int> table = Table("-128,-64,0,64,128,256,384,512");
    return Clamped(table, step);
}

SipLevel SipSpkLevel(int step)
{
    static const std::vector<int> table = Table("-128,-64,-32,0,128,256,320,384,448,512,576,640,704,768,832,896,960");
    return Clamped(table, step);
}

QString SipPassword(const QString &user, const QString &password, const QString &firstSalt,
                    const QString &secondSalt)
{
    if (!password.startsWith('@') || firstSalt.isEmpty() || secondSalt.isEmpty())
        return password;
    const QString code = password.mid(1);
    // The code must equal the first 8 upper-case hex digits of the MD5 of user plus second salt. A
    // lower-case code does not match and is sent unchanged, "@" included.
    if (code != Md5Prefix(user + secondSalt))
        return password;
    return Md5Prefix(code + firstSalt);
}

int SipPortFrom(double fraction)
{
    return SipPortAfter(kFirstPort, fraction);
}

int SipPortOtherThan(const QList<int> &tried, double fraction)
{
    std::vector<int> left;
    for (int port = kFirstPort; port <= kFirstPort + kPortSpan; ++port)
        if (!tried.contains(port))
            left.push_back(port);
    if (left.empty())
        return 0;
    const auto index = std::min(left.size() - 1, size_t(std::max(0.0, fraction) * double(left.size())));
    return left[index];
}

int SipPortAfter(int port, double fraction)
{
    // From 6010, fraction 0.5 gives 6138. Rounding lets a fraction just below 1 add the full 256.
    return port + int(std::lround(kPortSpan * fraction));
}
