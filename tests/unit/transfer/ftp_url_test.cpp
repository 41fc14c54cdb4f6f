#include "core/transfer/ftp_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ulz {
namespace {

struct TargetCase {
    std::string host;
    int port;
    std::string remoteName;
    std::optional<FtpFailureCause> problem;
};

// Names holding CR/LF, NUL or DEL are refused. Without that, such a name could add commands to the
// FTP control line, as "f\r\nDELE x" would. Ports outside 1 to 65535 are refused, and a 254-byte
// host is too long.
TEST(FtpUrl, RefusesTargetsThatCouldNotBeAskedForSafely) {
    using C = FtpFailureCause;
    const TargetCase cases[] = {
        {"10.0.0.2", 21, "fic4M", std::nullopt},
        {"ftp.example.org", 2121, "dir/file name", std::nullopt},
        {"::1", 21, "f", std::nullopt},
        {"[::1]", 21, "f", std::nullopt},
        {"fe80::1%eth0", 21, "f", std::nullopt},
        {"ftp.exemple-été.fr", 21, "f", std::nullopt},
        {"10.0.0.2", 21, "", C::EmptyRemoteName},
        {"10.0.0.2", 21, "f\r\nDELE x", C::InvalidRemoteName},
        {"10.0.0.2", 21, std::string("f\0g", 3), C::InvalidRemoteName},
        {"10.0.0.2", 21, "f\x7F", C::InvalidRemoteName},
        {"", 21, "f", C::InvalidHost},
        {"user@evil", 21, "f", C::InvalidHost},
        {"host/path", 21, "f", C::InvalidHost},
        {"host:99", 21, "f", C::InvalidHost},
        {"a b", 21, "f", C::InvalidHost},
        {"[host]", 21, "f", C::InvalidHost},
        {"[::1", 21, "f", C::InvalidHost},
        {"fe80::1%", 21, "f", C::InvalidHost},
        {"h\xE9te", 21, "f", C::InvalidHost},  // not UTF-8
        {std::string(254, 'a'), 21, "f", C::InvalidHost},
        {"10.0.0.2", 0, "f", C::InvalidPort},
        {"10.0.0.2", 65536, "f", C::InvalidPort},
    };
    for (const TargetCase& c : cases) {
        EXPECT_EQ(ftpTargetProblem(c.host, c.port, c.remoteName), c.problem)
            << c.host << " " << c.port << " " << c.remoteName;
    }
}

TEST(FtpUrl, EscapesTheNameWholeAndBracketsIpv6) {
    EXPECT_EQ(ftpUrl("10.0.0.2", 21, "fic4M"), "ftp://10.0.0.2:21/fic4M");
    // Every reserved character, '/' and '%' included, is percent-escaped, so the name stays one
    // path segment, and é becomes its two UTF-8 bytes.
    EXPECT_EQ(ftpUrl("127.0.0.1", 2121, "a b/c%;type=a?#é"),
              "ftp://127.0.0.1:2121/a%20b%2Fc%25%3Btype%3Da%3F%23%C3%A9");
    EXPECT_EQ(ftpUrl("::1", 21, "f"), "ftp://[::1]:21/f");
    EXPECT_EQ(ftpUrl("[::1]", 21, "f"), "ftp://[::1]:21/f");
    // The '%' before the zone is escaped as %25 inside the brackets.
    EXPECT_EQ(ftpUrl("fe80::1%eth0", 21, "f"), "ftp://[fe80::1%25eth0]:21/f");
    // A folder keeps its escapes; the name is escaped whole after it.
    EXPECT_EQ(ftpUrl("h", 21, "a/b", "/in%20coming/"), "ftp://h:21/in%20coming/a%2Fb");
}

}  // namespace
}  // namespace ulz
