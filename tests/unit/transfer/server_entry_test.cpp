#include "core/transfer/server_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace ulz {
namespace {

using C = FtpFailureCause;
using S = ServerScheme;

struct AcceptedCase {
    const char* entry;
    S scheme;
    const char* host;
    int port;
    const char* path;
    const char* user;
    const char* password;
};

TEST(ServerEntry, ReadsBareHostsAndUrls) {
    const AcceptedCase cases[] = {
        {"10.0.0.2", S::Ftp, "10.0.0.2", 2121, "/", "", ""},
        {"[::1]", S::Ftp, "::1", 2121, "/", "", ""},
        {"ftp://files.example.org", S::Ftp, "files.example.org", 21, "/", "", ""},
        {"FTP://10.0.0.2:990/", S::Ftp, "10.0.0.2", 990, "/", "", ""},
        {"http://10.0.0.2", S::Http, "10.0.0.2", 80, "/", "", ""},
        {"http://10.0.0.2:8080/files/", S::Http, "10.0.0.2", 8080, "/files/", "", ""},
        {"Https://speed.example.org/a/b", S::Https, "speed.example.org", 443, "/a/b/", "", ""},
        {"http://[::1]:81/", S::Http, "::1", 81, "/", "", ""},
        {"http://[fe80::1%25eth0]/", S::Http, "fe80::1%eth0", 80, "/", "", ""},
        {"http://u%40x:p%3Aw@h/", S::Http, "h", 80, "/", "u@x", "p:w"},
        {"https://user@h/", S::Https, "h", 443, "/", "user", ""},
        {"http://h/%7Eme/;v=1/", S::Http, "h", 80, "/%7Eme/;v=1/", "", ""},
        // An anonymous FTP server's upload folder.
        {"ftp://10.0.0.2:2121/incoming/", S::Ftp, "10.0.0.2", 2121, "/incoming/", "", ""},
        {"ftp://h/pub/in%20coming", S::Ftp, "h", 21, "/pub/in%20coming/", "", ""},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto parsed = parseServerEntry(c.entry, 2121);
        const auto* entry = std::get_if<ServerEntry>(&parsed);
        ASSERT_NE(entry, nullptr) << static_cast<int>(std::get<FtpFailureCause>(parsed));
        EXPECT_EQ(entry->scheme, c.scheme);
        EXPECT_EQ(entry->host, c.host);
        EXPECT_EQ(entry->port, c.port);
        EXPECT_EQ(entry->path, c.path);
        EXPECT_EQ(entry->user, c.user);
        EXPECT_EQ(entry->password, c.password);
        EXPECT_EQ(entry->url, std::string(c.entry).find("://") != std::string::npos);
    }
}

struct RefusedCase {
    std::string entry;
    int port;
    C cause;
};

TEST(ServerEntry, RefusesWhatCouldNotBeAskedForSafely) {
    const RefusedCase cases[] = {
        {"gopher://h/", 21, C::UnsupportedScheme},
        {"file:///etc/passwd", 21, C::UnsupportedScheme},
        {"sftp://h/", 21, C::UnsupportedScheme},
        {"http://h/?q=1", 21, C::InvalidUrl},
        {"http://h/#top", 21, C::InvalidUrl},
        {"http://h/a b/", 21, C::InvalidUrl},
        {"http://h/a\r\nX: y/", 21, C::InvalidUrl},
        {"http://h/%zz/", 21, C::InvalidUrl},
        {"http://h/%4", 21, C::InvalidUrl},
        {"http://u%0d%0aX:p@h/", 21, C::InvalidUrl},
        {"http://:p@h/", 21, C::InvalidUrl},
        {"ftp://u:p@h/", 21, C::InvalidUrl},
        {"ftp://h/pub%0D%0ADELE%20x/", 21, C::InvalidUrl},
        {"ftp://h/pub%00/", 21, C::InvalidUrl},
        {"http:///files/", 21, C::InvalidHost},
        {"http://a b/", 21, C::InvalidHost},
        {"http://[h]/", 21, C::InvalidHost},
        {"http://[::1/", 21, C::InvalidHost},
        {"http://[::1]x/", 21, C::InvalidHost},
        {"http://h:0/", 21, C::InvalidPort},
        {"http://h:65536/", 21, C::InvalidPort},
        {"http://h:8o/", 21, C::InvalidPort},
        {"http://h:123456/", 21, C::InvalidPort},
        {"user@evil", 21, C::InvalidHost},
        {"h", 0, C::InvalidPort},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto parsed = parseServerEntry(c.entry, c.port);
        ASSERT_TRUE(std::holds_alternative<FtpFailureCause>(parsed));
        EXPECT_EQ(std::get<FtpFailureCause>(parsed), c.cause);
    }
}

TEST(ServerEntry, FtpCommandsNameTheFileFromTheLogInFolder) {
    EXPECT_EQ(ftpCommandPath("/", "upload"), "upload");
    EXPECT_EQ(ftpCommandPath("/incoming/", "upload"), "incoming/upload");
    EXPECT_EQ(ftpCommandPath("/in%20coming/", "up load"), "in coming/up load");
    EXPECT_EQ(ftpCommandPath("/%2Fpub/", "upload"), "/pub/upload");
}

TEST(ServerEntry, MessagesNameTheServerWithoutCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.2", "10.0.0.2:21"},
        {"::1", "[::1]:21"},
        {"http://10.0.0.2/files", "http://10.0.0.2:80/files/"},
        {"https://user:secret@h:8443/x/", "https://h:8443/x/"},
        {"http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]:80/"},
        {"ftp://h", "ftp://h:21/"},
        {"ftp://h:2121/incoming", "ftp://h:2121/incoming/"},
        // Refused entries too lose their credentials, query and fragment.
        {"gopher://user:secret@h/x?token=1", "gopher://h/x"},
        {"http://user:secret@h/a b?x#y", "http://h/a b"},
        {"h:ttp://user:secret@h/", "h:ttp://h/"},
    };
    for (const auto& [entry, shown] : cases) {
        EXPECT_EQ(serverEntryText(entry, 21), shown) << entry;
    }
}

TEST(ServerEntry, ReportsKeepTheEntryLessItsCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.2", "10.0.0.2"},
        {"user@evil", "user@evil"},
        {"https://someone:s3cret@speed.example/files/", "https://speed.example/files/"},
        {"http://a@b@h:81/x@y/", "http://h:81/x@y/"},
        {"http://h/x@y/", "http://h/x@y/"},
        {"gopher://u:p@h", "gopher://h"},
        {"1ftp://u:p@h/", "1ftp://h/"},
    };
    for (const auto& [entry, reported] : cases) {
        EXPECT_EQ(entryWithoutCredentials(entry), reported) << entry;
    }
}

TEST(ServerEntry, FileUrlsKeepTheNameOneSegment) {
    const auto entry = std::get<ServerEntry>(parseServerEntry("http://h:8080/files/", 21));
    EXPECT_EQ(httpFileUrl(entry, "fic4M"), "http://h:8080/files/fic4M");
    EXPECT_EQ(httpFileUrl(entry, "../a b?c#é"), "http://h:8080/files/..%2Fa%20b%3Fc%23%C3%A9");
    const auto v6 = std::get<ServerEntry>(parseServerEntry("https://[fe80::1%25eth0]/", 21));
    EXPECT_EQ(httpFileUrl(v6, "upload"), "https://[fe80::1%25eth0]:443/upload");
}

}  // namespace
}  // namespace ulz
