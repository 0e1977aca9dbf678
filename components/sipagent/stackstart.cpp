#include "stackstart.h"

#include "status.h"

#include <xercesc/util/PanicHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <sys/mman.h>

namespace sipagent {

namespace {

// A start took 64 MB of address space beyond what the process held when the core
// was made (320 to 384 MB in the service, 3 January 2027, liblinphone 5.1 on
// Debian 12), 38 MB under a limit that left glibc fewer heaps; with 22 MB left
// the SRTP crypto library crashed, and with 70 MB the start crashed once in 50
// under load. Twice the unlimited start's need is asked for.
constexpr size_t kStartRoom = size_t(128) << 20;

// Only the address space is asked for: nothing is committed or touched.
bool RoomForStart()
{
    void *room = mmap(nullptr, kStartRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, kStartRoom);
    return true;
}

struct XmlLibraryPanic {};

class ThrowingPanicHandler : public xercesc::PanicHandler {
public:
    // The library's own handler prints the reason and calls exit().
    void panic(const PanicReasons) override { throw XmlLibraryPanic{}; }
};

// Started once, and held for the life of the process: the cores the stack makes
// later start and end it again inside this start.
int StartXmlLibrary()
{
    static ThrowingPanicHandler handler; // the library keeps it until the process ends
    static const int status = [] {
        try {
            xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale, nullptr, &handler);
            return int(Ok);
        } catch (...) {
            // Its panic, its own out-of-memory exception or std::bad_alloc: on an
            // installed system its start lacks nothing but memory.
            return int(OutOfMemory);
        }
    }();
    return status;
}

} // namespace

int prepareStackStart()
{
    if (!RoomForStart())
        return OutOfMemory;
    return StartXmlLibrary();
}

} // namespace sipagent
