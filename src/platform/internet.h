// Internet client: the reachability test of a web address and the background fetch of a page,
// both over libcurl, which is loaded (libcurl.so.4) on the first request. Every request is bounded
// in time, so that a host that does not answer never holds the caller for more than a few seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Bounds of the reachability test. The connect bound covers the name look-up and the TCP (and TLS)
// handshake; the total bound covers the whole request up to the status line and headers of the
// answer. A host that accepts the connection and never answers is given up after kTotalTimeout.
inline constexpr std::chrono::milliseconds kReachabilityConnectTimeout{3000};
inline constexpr std::chrono::milliseconds kReachabilityTotalTimeout{4000};

// The agent text the reachability test sends.
inline constexpr std::string_view kReachabilityAgent = "InetURL:/1.0";

// The address the reachability test requests: unchanged when its lower-cased text contains
// "http://" or "https://" anywhere, else the address with "http://" in front.
std::string withHttpScheme(std::string_view address);

// Whether the address answers one GET with the status 200 or 302. Redirections are never followed
// (a 302 is the answer itself), the answer never comes from a cache (none is kept, and proxies on
// the way are asked not to answer from theirs), and only http and https are spoken. The system's
// proxy settings (the http_proxy, https_proxy and no_proxy variables) apply. The body of the answer
// is not read: the request ends once the status and headers are in. Any failure (no such host,
// refused, time-out, a malformed or empty address, the library unavailable) is a no; it never throws.
bool IsPageReachable(std::string_view address);

// A page fetched for showing.
struct FetchedPage {
    bool received = false;     // an HTTP answer came (whatever its status)
    long status = 0;           // the status of the last answer
    std::string body;          // at most kMaxPageBytes of it
    std::string contentType;   // the Content-Type header of the answer, when it had one
    std::string finalAddress;  // the address the body came from, after redirections
};

// The part of a page that is kept: the beginning, which is all a small view shows. Laying out
// more would hold the window's thread for no one (about 0.1 s for 512 KiB of HTML, 0.5 s for 4 MiB).
inline constexpr std::size_t kMaxPageBytes = 512u << 10;
inline constexpr std::chrono::milliseconds kFetchConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kFetchTotalTimeout{30000};

// Fetches the address as a web view would: the address as given (a missing scheme is taken as
// http), redirections followed (at most 5, http and https only). A body longer than kMaxPageBytes
// is cut there. The fetch ends early, with received false, as soon as `cancel` becomes true.
// Blocks the calling thread: the windows call it from a worker thread. Never throws.
FetchedPage fetchPage(std::string_view address, const std::atomic<bool>& cancel);

}  // namespace platform
