// libcurl, opened with dlopen when the first FTP transfer needs it rather than
// linked: linking it relocates some twenty-five more libraries (TLS, Kerberos,
// LDAP, ssh...) at every start, and most sessions never transfer a file.
// Only its header is needed at build time, for the types and constants.
#pragma once

#include <curl/curl.h>

#include <string>

namespace ulz {

// The libcurl functions the FTP client calls, with libcurl's own types.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    // Variadic, as in libcurl: the third argument is passed through as is.
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

struct CurlLibrary {
    // Every function resolved and curl_global_init done; else nothing may be called.
    bool usable = false;
    CurlApi api;
    // Why it is not usable, in French for the transfer's failure message,
    // e.g. "bibliothèque libcurl introuvable (libcurl.so.4)".
    std::string problem;
};

// The system's libcurl (libcurl.so.4, found the way the dynamic linker finds
// a linked library), loaded and initialised on the first call, from any
// thread; later calls return the same. It stays loaded until the end.
const CurlLibrary& curlLibrary();

// The same for another soname, loaded at each call: lets the tests see what a
// missing or incomplete library does. The program itself uses curlLibrary().
CurlLibrary loadCurlLibrary(const char* soname);

}  // namespace ulz
