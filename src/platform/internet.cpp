#include "platform/internet.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

// libcurl, loaded on its first use. The library and what it pulls in (TLS, Kerberos, LDAP, SSH...)
// take several milliseconds to load and some megabytes of memory; most runs of the program never
// ask a web address, and the pharmacy shell asks its one only once it is being shown.
struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

// The run-time name of the library the program is built against (package libcurl4).
constexpr const char* kCurlLibrary = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loads the library and makes its global set-up, once for the whole program whichever thread comes
// first; null when either failed. Neither is ever undone: other threads may still be fetching when
// the program ends.
const Curl* library() {
    static std::once_flag once;
    static Curl curl;
    static bool ready = false;
    std::call_once(once, [] {
        void* handle = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        ready = resolve(handle, "curl_global_init", curl.globalInit) &&
                resolve(handle, "curl_easy_init", curl.easyInit) &&
                resolve(handle, "curl_easy_cleanup", curl.easyCleanup) &&
                resolve(handle, "curl_easy_setopt", curl.easySetopt) &&
                resolve(handle, "curl_easy_perform", curl.easyPerform) &&
                resolve(handle, "curl_easy_getinfo", curl.easyGetinfo) &&
                resolve(handle, "curl_slist_append", curl.slistAppend) &&
                resolve(handle, "curl_slist_free_all", curl.slistFreeAll) &&
                curl.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    return ready ? &curl : nullptr;
}

// The library once it has been loaded by library(), which every request calls first.
const Curl& loaded() {
    return *library();
}

struct EasyDeleter {
    void operator()(CURL* handle) const { loaded().easyCleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { loaded().slistFreeAll(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

Easy newHandle() {
    const Curl* curl = library();
    if (curl == nullptr) return nullptr;
    return Easy(curl->easyInit());
}

template <typename Value>
CURLcode setOption(CURL* handle, CURLoption option, Value value) {
    return loaded().easySetopt(handle, option, value);
}

template <typename Value>
CURLcode getInfo(CURL* handle, CURLINFO info, Value* value) {
    return loaded().easyGetinfo(handle, info, value);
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
    (void)setOption(handle, CURLOPT_QUICK_EXIT, 1L);
    return setOption(handle, CURLOPT_URL, address.c_str()) == CURLE_OK &&
           setOption(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           setOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           setOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count())) == CURLE_OK &&
           setOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count())) == CURLE_OK &&
           setOption(handle, CURLOPT_HTTPGET, 1L) == CURLE_OK;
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
    // No address names no host: nothing can answer, and the library is not even loaded.
    if (address.empty()) return false;
    try {
        const std::string requested = withHttpScheme(address);
        Easy handle = newHandle();
        if (!handle) return false;
        CURL* curl = handle.get();
        // Fetched from the server itself: libcurl keeps no cache, and a proxy on the way is told
        // not to answer from its own.
        HeaderList headers(loaded().slistAppend(nullptr, "Cache-Control: no-cache"));
        if (!headers) return false;
        curl_slist* withPragma = loaded().slistAppend(headers.get(), "Pragma: no-cache");
        if (withPragma == nullptr) return false;
        if (!setCommon(curl, requested, kReachabilityConnectTimeout, kReachabilityTotalTimeout) ||
            setOption(curl, CURLOPT_FOLLOWLOCATION, 0L) != CURLE_OK ||
            setOption(curl, CURLOPT_USERAGENT, std::string(kReachabilityAgent).c_str()) != CURLE_OK ||
            setOption(curl, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
            setOption(curl, CURLOPT_FRESH_CONNECT, 1L) != CURLE_OK ||
            setOption(curl, CURLOPT_WRITEFUNCTION, refuseBody) != CURLE_OK)
            return false;
        const CURLcode result = loaded().easyPerform(curl);
        // A body refused after the headers is the expected end; every other failure means no answer.
        if (result != CURLE_OK && result != CURLE_WRITE_ERROR) return false;
        long status = 0;
        if (getInfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return false;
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
            setOption(curl, CURLOPT_DEFAULT_PROTOCOL, "http") != CURLE_OK ||
            setOption(curl, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK ||
            setOption(curl, CURLOPT_MAXREDIRS, 5L) != CURLE_OK ||
            setOption(curl, CURLOPT_ACCEPT_ENCODING, "") != CURLE_OK ||
            setOption(curl, CURLOPT_WRITEFUNCTION, keepBody) != CURLE_OK ||
            setOption(curl, CURLOPT_WRITEDATA, &state) != CURLE_OK ||
            setOption(curl, CURLOPT_NOPROGRESS, 0L) != CURLE_OK ||
            setOption(curl, CURLOPT_XFERINFOFUNCTION, checkCancel) != CURLE_OK ||
            setOption(curl, CURLOPT_XFERINFODATA, &state) != CURLE_OK)
            return page;
        const CURLcode result = loaded().easyPerform(curl);
        if (cancel.load() || (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && state.cut))) {
            page.body.clear();
            return page;
        }
        page.received = true;
        getInfo(curl, CURLINFO_RESPONSE_CODE, &page.status);
        char* type = nullptr;
        if (getInfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
            page.contentType = type;
        char* last = nullptr;
        if (getInfo(curl, CURLINFO_EFFECTIVE_URL, &last) == CURLE_OK && last != nullptr)
            page.finalAddress = last;
    } catch (...) {
        page = FetchedPage{};
    }
    return page;
}

}  // namespace platform
