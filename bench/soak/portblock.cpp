/*
 * Picks a block of ports between a fixed floor and the ephemeral range, by number or by random
 * trial, and reads the kernel's socket tables to see which ports are bound. Only the random choice
 * checks that its ports are free.
 */
#include "portblock.h"

#include <fstream>
#include <random>
#include <string>

namespace {

// Blocks start here: above the usual fixed ports of SIP stacks and test peers
// (5060, sipp's 6000 and 8888 and the ports it walks to from them, 7078).
constexpr int kBlocksFrom = 10240;

bool AllFree(int first)
{
    for (int port = first; port < first + PortBlock::kSize; ++port)
        if (PortBlock::Bound(port))
            return false;
    // TCP matters for the first port alone, which the client link shares with the service's SIP.
    return !PortBlock::Bound(first, true);
}

} // namespace

bool PortBlock::Bound(int port, bool tcp)
{
    const std::string kind = tcp ? "tcp" : "udp";
    for (const std::string &table : {"/proc/net/" + kind, "/proc/net/" + kind + "6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            // "  12: 0100007F:1F90 00000000:0000 07 ...": the local address's port in hex
            const size_t colon = line.find(':', line.find(':') + 1);
            if (colon != std::string::npos && std::stoi(line.substr(colon + 1, 4), nullptr, 16) == port)
                return true;
        }
    }
    return false;
}

int PortBlock::EphemeralLow()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;
    range >> low;
    return low;
}

PortBlock::PortBlock(int number)
{
    // With an ephemeral low of 32768 this gives 22528 / 64 = 352 blocks, the last one covering
    // 32704 to 32767.
    const int blocks = (EphemeralLow() - kBlocksFrom) / kSize;
    if (number > 0) {
        if (number <= blocks)
            first_ = kBlocksFrom + (number - 1) * kSize;
        return;
    }
    std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && blocks > 0; ++attempt) {
        const int candidate = kBlocksFrom + int(random() % unsigned(blocks)) * kSize;
        if (AllFree(candidate)) {
            first_ = candidate;
            return;
        }
    }
}

PortBlock::Slot PortBlock::SlotAt(int index) const
{
    // The first 8 ports stay with the service and server; slot 6 starts at offset 56 and ends at
    // 62, and index 7 wraps to slot 0.
    const int base = first_ + 8 + 8 * (index % kSlots);
    return {base, base + 2, base + 6};
}
