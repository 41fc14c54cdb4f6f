// What the FTP and the HTTP(S) transfers share on libcurl's easy interface:
// the handles, a perform that a stop cuts short, the host's addresses handed
// to libcurl so that it looks nothing up itself, and the local file.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/common/address_family.h"
#include "core/transfer/ftp_failure.h"
#include "core/transfer/transfer_watchdog.h"
#include "platform/curl_library.h"
#include "platform/fd.h"
#include "platform/name_resolution.h"

namespace ulz::curl_easy {

// Downloads land in the local file through the write callback: bigger
// buffers mean fewer calls on a fast line.
inline constexpr long kReceiveBufferBytes = 128 * 1024;

// The handles' deleters call the loaded library; a handle only exists once
// it is loaded, so the table is there whenever one is freed.
struct CurlDeleter {
    const CurlApi* curl = nullptr;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    const CurlApi* curl = nullptr;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

// How often a wait for a name look-up checks for a stop or a time-out.
inline constexpr auto kLookupSlice = std::chrono::milliseconds(20);
// The longest libcurl waits before its progress callback runs again, where a
// transfer notices that it is to stop (curl_easy_perform waits up to a second).
inline constexpr int kPerformSliceMs = 50;

struct MultiDeleter {
    const CurlApi* curl = nullptr;
    void operator()(CURLM* multi) const { curl->multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// curl_easy_perform on a multi handle of our own, whose waits are cut short
// every kPerformSliceMs: a stop takes effect within that time, whatever the
// server does.
inline CURLcode perform(const CurlApi& curl, CURL* easy) {
    MultiHandle multi(curl.multi_init(), MultiDeleter{&curl});
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl.multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    bool ended = false;
    for (;;) {
        int running = 0;
        CURLMcode status = curl.multi_perform(multi.get(), &running);
        int left = 0;
        while (CURLMsg* message = curl.multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                ended = true;
            }
        }
        if (ended || status != CURLM_OK || running == 0) {
            if (!ended)
                result = status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
            break;
        }
        if (curl.multi_poll(multi.get(), nullptr, 0, kPerformSliceMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    curl.multi_remove_handle(multi.get(), easy);
    return result;
}

// The IP version of a numeric address, which needs no look-up (an IPv6 one,
// bare or in brackets, is all that holds a colon); nothing for a name.
inline std::optional<IpVersion> numericVersion(const std::string& host) {
    in_addr v4;
    if (host.find(':') != std::string::npos) return IpVersion::V6;
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return IpVersion::V4;
    return std::nullopt;
}

inline long ipResolve(AddressFamily family) {
    switch (family) {
        case AddressFamily::IPv4:
            return CURL_IPRESOLVE_V4;
        case AddressFamily::IPv6:
            return CURL_IPRESOLVE_V6;
        case AddressFamily::Auto:
            break;
    }
    return CURL_IPRESOLVE_WHATEVER;
}

inline std::string addressText(const NameResolution::Address& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a.address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return std::string("[") + text + "]";
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a.address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return text;
}

// How the wait for a transfer's host ended. libcurl waits for a look-up in a
// way nobody can cut short, so the transfer waits here instead: a stop or the
// connection's time-out ends the wait at once, and leaves the look-up to end
// alone (see NameResolution).
struct HostLookup {
    enum class End {
        Ready,
        Stopped,
        TimedOut,
        NotFound,
        NoAddressOfFamily,
        Failed
    } end = End::Ready;
    FtpTimeout timeout = FtpTimeout::None;  // TimedOut: which limit
    // For CURLOPT_RESOLVE: "host:port:address,address", those of the chosen
    // IP version, IPv4 first under Auto (libcurl tries the first one's
    // version first, the other one shortly after). Empty for an address.
    std::string resolveLine;
};
HostLookup lookUpHost(const std::string& host, int port, AddressFamily family,
                      const std::function<bool()>& stopped,
                      const std::function<FtpTimeout()>& timedOut);

// A transfer's local file, or why it cannot be used.
struct LocalFile {
    Fd fd;
    std::int64_t size = 0;  // of a file to send
    std::optional<FtpFailureCause> problem;
    int error = 0;  // the system's error number, 0 when it says nothing more
};
// A download's file: whatever stands under the name goes first (a link goes,
// its target stays); the file is then made anew, so nothing planted there is
// written through.
LocalFile createDownloadFile(const std::string& name);
// The file to send: only a regular file of our own, since the program may
// run with privileges and the name may be a link to a file it must not show.
// O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
LocalFile openUploadFile(const std::string& name);

}  // namespace ulz::curl_easy
