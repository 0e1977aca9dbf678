// portclaim.h - keeps a loopback port the tests chose from every other test
// process of the machine while this one lives.
#pragma once
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Other suites run at the same time: between a test's probe of a free port and
// the moment the service binds it, another test's probe would find it free too.
// The claim is a lock on a file named after the port, held by a descriptor that
// stays open, so it ends with the process. False: another test process has it.
inline bool ClaimPortForThisProcess(int port)
{
    const std::string folder = "/tmp/dialhost-test-ports";
    if (::mkdir(folder.c_str(), 0777) == 0)
        ::chmod(folder.c_str(), 01777); // every user's tests claim ports there
    const int fd = ::open((folder + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // nowhere to claim it: the probe alone decides
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}
