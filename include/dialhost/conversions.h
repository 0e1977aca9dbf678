/*
 * conversions.h - the character set conversions a thread has opened, kept open.
 *
 * Opening a conversion loads the code page's conversion module and closing the
 * last one unloads it again: done for every log line, that was a good part of
 * the processor time of a call. Each thread keeps its own (thread_local), since
 * a conversion descriptor carries state; ThreadConversion is the way to use them.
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

namespace detail {
/* Set when the thread's conversions are destroyed; a trivial thread_local that
 * lasts as long as the thread's storage. */
inline thread_local bool threadConversionsGone = false;
struct ThreadConversions {
    Conversions open;
    ~ThreadConversions() { threadConversionsGone = true; }
};
inline thread_local ThreadConversions threadConversions;
} // namespace detail

/*
 * The calling thread's conversion, for one use. A thread's own objects are
 * destroyed before the clean-ups of the libraries it ran, which may still log
 * (the SIP stack does after a start that failed): from then on each use opens
 * and closes a conversion of its own.
 */
class ThreadConversion {
public:
    ThreadConversion(const char *to, const char *from)
    {
        if (detail::threadConversionsGone)
            cd_ = own_ = iconv_open(to, from);
        else
            cd_ = detail::threadConversions.open.get(to, from);
    }
    ~ThreadConversion()
    {
        if (own_ != iconv_t(-1))
            iconv_close(own_);
    }
    ThreadConversion(const ThreadConversion &) = delete;
    ThreadConversion &operator=(const ThreadConversion &) = delete;
    /* iconv_t(-1) when the system has none. */
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = iconv_t(-1);
    iconv_t own_ = iconv_t(-1);
};

} // namespace dialhost

#endif
