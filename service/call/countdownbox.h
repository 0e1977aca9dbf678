// countdownbox.h - the self-closing topmost box that tells the operator about an
// error (FTest): the text and how many seconds it stays.
#pragma once
#include <QString>

class CountdownBox {
public:
    static constexpr int kDefaultSeconds = 10;
    virtual ~CountdownBox() = default;
    virtual void ShowMessage(const QString &text, int seconds = kDefaultSeconds) = 0;
};
