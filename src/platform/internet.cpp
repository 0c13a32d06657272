#include "platform/internet.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

// libcurl's global set-up, done once for the whole program whichever thread comes first. It is
// never undone: other threads may still be fetching when the program ends.
bool libraryReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

Easy newHandle() {
    if (!libraryReady()) return nullptr;
    return Easy(curl_easy_init());
}

// The name look-up runs on a thread of the library's own. When a request gives up while the
// look-up still waits for a name server, the library would wait for that thread when the handle
// is cleaned up, until the C library's resolver gives up in turn (ten seconds and more with a name
// server that never answers): the time bounds would not hold. Told to exit quickly, the library
// leaves that thread to end on its own instead.
static_assert(LIBCURL_VERSION_NUM >= 0x075700, "CURLOPT_QUICK_EXIT needs libcurl 7.87 or later");

// Settings every request shares: no signals (the library runs on several threads), http and
// https only, the given time bounds, no wait for a look-up still running when a request ends.
bool setCommon(CURL* handle, const std::string& address, std::chrono::milliseconds connect,
               std::chrono::milliseconds total) {
    // A library older than the headers does not know the option; the request goes on all the same.
    (void)curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    return curl_easy_setopt(handle, CURLOPT_URL, address.c_str()) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count())) ==
               CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count())) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
}

// The reachability test reads no body: the first bytes of one end the transfer, the status being
// known by then.
size_t refuseBody(char*, size_t, size_t, void*) {
    return 0;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct FetchState {
    FetchedPage* page = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    bool cut = false;
};

size_t keepBody(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<FetchState*>(user);
    const size_t bytes = size * count;
    std::string& body = state->page->body;
    const size_t room = kMaxPageBytes - body.size();
    if (bytes > room) {
        body.append(data, room);
        state->cut = true;
        return 0;  // ends the transfer; what came so far is kept
    }
    body.append(data, bytes);
    return bytes;
}

int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* state = static_cast<FetchState*>(user);
    return state->cancel->load() ? 1 : 0;
}

}  // namespace

std::string withHttpScheme(std::string_view address) {
    std::string lower(address);
    for (char& c : lower) c = lowerAscii(c);
    if (lower.find("http://") != std::string::npos || lower.find("https://") != std::string::npos)
        return std::string(address);
    return "http://" + std::string(address);
}

bool IsPageReachable(std::string_view address) {
    try {
        const std::string requested = withHttpScheme(address);
        Easy handle = newHandle();
        if (!handle) return false;
        CURL* curl = handle.get();
        // Fetched from the server itself: libcurl keeps no cache, and a proxy on the way is told
        // not to answer from its own.
        HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
        if (!headers) return false;
        curl_slist* withPragma = curl_slist_append(headers.get(), "Pragma: no-cache");
        if (withPragma == nullptr) return false;
        if (!setCommon(curl, requested, kReachabilityConnectTimeout, kReachabilityTotalTimeout) ||
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kReachabilityAgent).c_str()) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, refuseBody) != CURLE_OK)
            return false;
        const CURLcode result = curl_easy_perform(curl);
        // A body refused after the headers is the expected end; every other failure means no answer.
        if (result != CURLE_OK && result != CURLE_WRITE_ERROR) return false;
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
        return status == 200 || status == 302;
    } catch (...) {
        return false;
    }
}

FetchedPage fetchPage(std::string_view address, const std::atomic<bool>& cancel) {
    FetchedPage page;
    try {
        Easy handle = newHandle();
        if (!handle) return page;
        CURL* curl = handle.get();
        FetchState state{&page, &cancel};
        if (!setCommon(curl, std::string(address), kFetchConnectTimeout, kFetchTotalTimeout) ||
            curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http") != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "") != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepBody) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel) != CURLE_OK ||
            curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state) != CURLE_OK)
            return page;
        const CURLcode result = curl_easy_perform(curl);
        if (cancel.load() || (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && state.cut))) {
            page.body.clear();
            return page;
        }
        page.received = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &page.status);
        char* type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
            page.contentType = type;
        char* last = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last != nullptr)
            page.finalAddress = last;
    } catch (...) {
        page = FetchedPage{};
    }
    return page;
}

}  // namespace platform
