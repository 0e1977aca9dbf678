// json_bench: the time the JSON reader takes for the largest frame the link accepts,
// an object of as many short keys as 100001 bytes hold (about 16000).
// Run: build/bin/json_bench [runs]
#include "framing.h"
#include "json.h"

#include <QElapsedTimer>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    // Bare keys of one, two and three letters and digits: the most members a frame holds.
    const QString digits = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const auto key = [&](int n) {
        QString k;
        for (n += 1; n > 0; n = n / 62 - (n % 62 == 0 ? 1 : 0))
            k.prepend(digits[(n - 1) % 62]);
        return k;
    };
    QString text = QStringLiteral("{");
    int keys = 0;
    for (;;) {
        const QString member = (keys ? QStringLiteral(",") : QString()) + key(keys) + QStringLiteral(":1");
        if (text.size() + member.size() + 1 > kMaxFramedWord + 1)
            break;
        text += member;
        ++keys;
    }
    text += '}';
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto value = ParseJson(text);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (!value || value->Object().Count() != keys) {
            std::fprintf(stderr, "the frame was not read whole\n");
            return 1;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("largest frame: %lld bytes, %d keys; parse median %.2f ms, max %.2f ms (%d runs)\n",
                static_cast<long long>(text.size()), keys, ms[ms.size() / 2], ms.back(), runs);
    return 0;
}
