// Files and folders as the platform tests look at them: a folder's whole
// content, a file's bytes, and file access as an unprivileged user.
#pragma once

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace ulz::test {

namespace fs = std::filesystem;

inline constexpr uid_t kNobody = 65534;

// The file's bytes; empty when it is not a regular file.
inline std::string slurp(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The permission bits of the file.
inline mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Everything under `folder`: each entry's kind, with a link's text or a file's bytes.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        const fs::file_status st = entry.symlink_status();
        if (st.type() == fs::file_type::symlink) {
            entries[path] = "link:" + fs::read_symlink(path).string();
        } else if (st.type() == fs::file_type::regular) {
            entries[path] = "file:" + slurp(path);
        } else {
            entries[path] = "other";
        }
    }
    return entries;
}

inline void chownNoFollow(const std::string& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
}

// Root passes every permission check. Changing this thread's file-system uid
// away from 0 drops those capabilities for file access, so that a refused
// write can be seen even when the tests run as root.
class AsNobody {
public:
    AsNobody() : active_(::geteuid() == 0) {
        if (!active_) return;
        ::setfsuid(65534);
        // setfsuid() answers with the previous value: asking again shows the change.
        EXPECT_EQ(::setfsuid(65534), 65534);
    }
    ~AsNobody() {
        if (active_) ::setfsuid(0);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool active_;
};

}  // namespace ulz::test
