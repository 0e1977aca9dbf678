// pickuprule.h - when a copied text is a telephone number worth a menu.
//
// Dashes are removed first. A numeric text (the whole text a number: digits with
// optional blanks around, a sign, a decimal point, thousands commas or an
// exponent) of 7 to 14 characters that differs from the text that was on the
// clipboard when the pickup was switched on opens the menu; a numeric text that
// is too short, too long or that same start text clears the start text; any other
// text changes nothing. The number offered is the text without its blanks, tabs
// and line ends around (a cell copied from a spreadsheet ends with CR LF); the
// test itself counts them.
#pragma once
#include <QString>
#include <optional>

// The whole text reads as a number; plain digit strings pass, letters never do.
bool IsNumericText(const QString &text);

class PickupRule {
public:
    // The pickup is switched on while text is on the clipboard.
    void Start(const QString &clipboardText);
    // A new clipboard text: the number to offer in the menu, if any, trimmed.
    std::optional<QString> Copied(const QString &clipboardText);

    QString startClipText;
};
