// portblock.h - the loopback ports of one soak run: a block of its own, so that
// runs side by side (bench/soak/robot_scale.py gives each instance the next
// block) choose ports that cannot clash with each other's, and, lying below
// the system's ephemeral range, with no port the system hands out to whoever
// binds port 0 (the services' TCP ports, the tests of others). What binds
// fixed ports anyway (a SIP stack's random RTP port) is met by moving on to
// another slot of the block.
#pragma once

class PortBlock {
public:
    static constexpr int kSize = 64;
    // Slots of three ports (SIP, RTP with the next even port for video, control)
    // for the sipp peers of the run.
    static constexpr int kSlots = 7;

    // number >= 1: the number-th block of the range below the system's ephemeral
    // ports; 0: a block of that range, chosen at random, whose ports are all free now.
    explicit PortBlock(int number = 0);
    // False when the block does not fit below the ephemeral range (or no block was free).
    bool Valid() const { return first_ > 0; }
    int First() const { return first_; }

    int ServiceSip() const { return first_; }  // the service's SIP port (its rtpPort)
    int ServiceLink() const { return first_; } // the client link's TCP port
    int ServerSip() const { return first_ + 2; }
    struct Slot {
        int sip;     // a caller's SIP port (the server keeps ServerSip())
        int media;   // sipp's -mp: audio here, video at media + 2
        int control; // sipp's -cp
    };
    Slot SlotAt(int index) const;

    // True when some socket of the system is bound to the UDP (or TCP) port, read
    // from /proc/net/ without binding: a probe that binds could take the port
    // from the peer being started.
    static bool Bound(int port, bool tcp = false);
    // The low end of the system's ephemeral ports (/proc/sys/net/ipv4/ip_local_port_range).
    static int EphemeralLow();

private:
    int first_ = 0;
};
