#include "platform/curl_library.h"

#include <dlfcn.h>

namespace ulz {

namespace {

// libcurl's ABI since 7.16; Debian's libcurl4 package provides it.
constexpr const char* kCurlSoname = "libcurl.so.4";

template <typename Function>
bool resolve(void* handle, const char* name, Function& slot) {
    void* symbol = ::dlsym(handle, name);
    if (!symbol) return false;
    // POSIX guarantees that a function's address from dlsym converts back.
    slot = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

CurlLibrary loadCurlLibrary(const char* soname) {
    CurlLibrary library;
    // A bare soname: searched only where the dynamic linker looks for linked
    // libraries, never in the working folder.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        library.problem = std::string("bibliothèque libcurl introuvable (") + soname + ")";
        return library;
    }
    CurlApi& api = library.api;
    const char* missing = nullptr;
    const auto need = [&](const char* name, auto& slot) {
        if (!missing && !resolve(handle, name, slot)) missing = name;
    };
    need("curl_global_init", api.global_init);
    need("curl_easy_init", api.easy_init);
    need("curl_easy_cleanup", api.easy_cleanup);
    need("curl_easy_setopt", api.easy_setopt);
    need("curl_easy_getinfo", api.easy_getinfo);
    need("curl_easy_strerror", api.easy_strerror);
    need("curl_multi_init", api.multi_init);
    need("curl_multi_cleanup", api.multi_cleanup);
    need("curl_multi_add_handle", api.multi_add_handle);
    need("curl_multi_remove_handle", api.multi_remove_handle);
    need("curl_multi_perform", api.multi_perform);
    need("curl_multi_poll", api.multi_poll);
    need("curl_multi_info_read", api.multi_info_read);
    need("curl_slist_append", api.slist_append);
    need("curl_slist_free_all", api.slist_free_all);
    if (missing) {
        library.problem =
            std::string("bibliothèque libcurl trop ancienne (") + missing + " absente)";
        library.api = CurlApi{};
        ::dlclose(handle);
        return library;
    }
    // Once per process, before any other libcurl call; it is not thread-safe,
    // hence curlLibrary()'s single load. The library is never closed.
    if (const CURLcode code = api.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        library.problem =
            "échec de l'initialisation de libcurl (code " + std::to_string(code) + ")";
        return library;
    }
    library.usable = true;
    return library;
}

const CurlLibrary& curlLibrary() {
    // A function-local static: loaded once, the other threads waiting for it.
    static const CurlLibrary library = loadCurlLibrary(kCurlSoname);
    return library;
}

}  // namespace ulz
