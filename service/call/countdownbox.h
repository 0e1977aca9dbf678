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

// Until the service window brings its box: the text goes to the output box and
// the log.
class LoggedCountdownBox : public CountdownBox {
public:
    void ShowMessage(const QString &text, int seconds = kDefaultSeconds) override;
};
