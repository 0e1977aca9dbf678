/*
 * conversions.h - the character set conversions a thread has opened, kept open.
 *
 * Opening a conversion loads the code page's conversion module and closing the
 * last one unloads it again: done for every log line, that was a good part of
 * the processor time of a call. Each thread keeps its own (thread_local), since
 * a conversion descriptor carries state.
 */
#ifndef DIALHOST_CONVERSIONS_H
#define DIALHOST_CONVERSIONS_H

#include <iconv.h>

#include <string>
#include <vector>

namespace dialhost {

class Conversions {
public:
    Conversions() = default;
    Conversions(const Conversions &) = delete;
    Conversions &operator=(const Conversions &) = delete;
    ~Conversions()
    {
        for (const Open &open : opened_)
            iconv_close(open.cd);
    }

    /* The conversion in its initial state; iconv_t(-1) when the system has none. */
    iconv_t get(const char *to, const char *from)
    {
        for (const Open &open : opened_)
            if (open.to == to && open.from == from) {
                iconv(open.cd, nullptr, nullptr, nullptr, nullptr);
                return open.cd;
            }
        const iconv_t cd = iconv_open(to, from);
        if (cd != iconv_t(-1))
            opened_.push_back({to, from, cd});
        return cd;
    }

private:
    struct Open {
        std::string to, from;
        iconv_t cd;
    };
    std::vector<Open> opened_;
};

} // namespace dialhost

#endif
