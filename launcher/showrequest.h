// Asking a running client to bring its window forward: an HTTP POST of the
// form "act=show" to the client's local server.
#pragma once

#include <chrono>

// The client's local HTTP server listens here; the port is fixed by the client.
inline constexpr char kClientHost[] = "127.0.0.1";
inline constexpr unsigned short kClientPort = 21658;

// The longest the whole exchange may take before the launcher gives up.
inline constexpr std::chrono::milliseconds kShowRequestLimit{5000};

// kShowRequestLimit, or a shorter limit that QVASTART_SHOW_LIMIT_MS gives in
// milliseconds (for tests of a client that never answers).
std::chrono::milliseconds ShowRequestLimit();

// Sends the request and waits for the head of the answer, at most `limit`.
// True when an answer with a 2xx status came back; every failure is false.
bool SendShowRequest(std::chrono::milliseconds limit = kShowRequestLimit);
