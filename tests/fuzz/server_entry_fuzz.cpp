// Fuzz target for the server entries of config.ini's [ftpserv]: the input is
// the entry. Beyond not crashing, it checks that an accepted HTTP(S) entry
// gives URLs with nothing a request line could be split on, and that the
// text naming the server in a message is printable and keeps no credentials.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/cp1252.h"
#include "core/transfer/server_entry.h"

#define ENTRY_FUZZ_CHECK(cond)                                                                 \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "server_entry_fuzz: check failed at line %d: %s\n", __LINE__, \
                         #cond);                                                               \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace {

bool plainUrlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && c != '#' && c != '?' && c != '"' && c != '<' && c != '>' &&
           c != '\\';
}

// The authority of "scheme://authority/..." in `text`, if it is one.
std::string_view authorityOf(std::string_view text) {
    const std::size_t start = text.find("://");
    if (start == std::string_view::npos) return {};
    const std::string_view rest = text.substr(start + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view entry(reinterpret_cast<const char*>(data), size);
    const auto parsed = ulz::parseServerEntry(entry, 21);
    const std::string shown = ulz::serverEntryText(entry, 21);
    ENTRY_FUZZ_CHECK(ulz::isValidUtf8(shown));
    for (const char c : shown) ENTRY_FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    if (entry.find("://") != std::string_view::npos) {
        ENTRY_FUZZ_CHECK(authorityOf(shown).find('@') == std::string_view::npos);
    }
    const auto* accepted = std::get_if<ulz::ServerEntry>(&parsed);
    if (!accepted) return 0;
    ENTRY_FUZZ_CHECK(accepted->port >= 1 && accepted->port <= 65535);
    ENTRY_FUZZ_CHECK(accepted->path.starts_with('/') && accepted->path.ends_with('/'));
    for (const std::string& text : {accepted->user, accepted->password}) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            ENTRY_FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
        }
    }
    if (accepted->scheme == ulz::ServerScheme::Ftp) return 0;
    const std::string url = ulz::httpFileUrl(*accepted, entry);
    ENTRY_FUZZ_CHECK(url.starts_with("http://") || url.starts_with("https://"));
    // A host name may be international (UTF-8, for the resolver); the rest is ASCII.
    const std::string_view host = authorityOf(url);
    for (const char& c : url) {
        const bool inHost = &c >= host.data() && &c < host.data() + host.size();
        ENTRY_FUZZ_CHECK(plainUrlByte(c) || (inHost && static_cast<unsigned char>(c) >= 0x80));
    }
    ENTRY_FUZZ_CHECK(authorityOf(url).find('@') == std::string_view::npos);
    return 0;
}
