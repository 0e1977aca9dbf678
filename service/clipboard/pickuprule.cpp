#include "pickuprule.h"

#include <QLocale>

namespace {

constexpr int kShortest = 7;
constexpr int kLongest = 14;

QString WithoutDashes(const QString &text)
{
    return QString(text).remove('-');
}

} // namespace

bool IsNumericText(const QString &text)
{
    // Qt's C-locale conversion takes blanks around, a sign, a decimal point,
    // thousands commas and an exponent; the words it also knows (inf, nan) and
    // every other letter are refused here.
    bool hasDigit = false;
    for (const QChar c : text) {
        if (c.isDigit())
            hasDigit = true;
        else if (c.isLetter() && c != 'e' && c != 'E')
            return false;
    }
    bool ok = false;
    QLocale::c().toDouble(text, &ok);
    return ok && hasDigit;
}

void PickupRule::Start(const QString &clipboardText)
{
    startClipText = WithoutDashes(clipboardText);
}

std::optional<QString> PickupRule::Copied(const QString &clipboardText)
{
    const QString text = WithoutDashes(clipboardText);
    if (!IsNumericText(text))
        return std::nullopt;
    if (text.size() >= kShortest && text.size() <= kLongest && text != startClipText)
        return text.trimmed();
    startClipText.clear();
    return std::nullopt;
}
