// countdownbox.h - the self-closing topmost box that tells the operator about an
// error (FTest): the text and how many seconds it stays.
#pragma once
#include <QString>

class CountdownBox {
public:
    static constexpr int kDefaultSeconds = 10;
    virtual ~CountdownBox() = default;
    virtual void ShowMessage(const QString &text, int seconds = kDefaultSeconds) = 0;
    // Whether a message shows in a window; false where it only goes to the log
    // (robot calls, no display).
    virtual bool ReachesWindow() const { return true; }
};
