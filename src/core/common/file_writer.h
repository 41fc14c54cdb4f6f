// Files the user asks the program to write (a saved report, exported
// measurements), at a path the user chose. The program may run with
// privileges in a folder others can write: the writer never follows a link
// into someone else's file and never leaves half a file behind.
#pragma once

#include <string>
#include <string_view>

namespace ulz {

enum class WriteFailure {
    None,
    Refused,   // the system refused the folder or the file
    Link,      // a symbolic link that is not the user's own to the user's own file
    NotAFile,  // a folder, a device or the like stands under the name
    NoFolder,  // the folder does not exist
    Full,      // no space left, or over quota
    ReadOnly,  // a read-only file system
    Other,
};

class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Writes `bytes` as the whole content of `path`: a new file, or the
    // existing one replaced at once. On failure the path is left as it was.
    virtual WriteFailure write(const std::string& path, std::string_view bytes) = 0;
};

// The message that tells the user why `path` could not be written.
std::string writeFailureMessage(const std::string& path, WriteFailure failure);

}  // namespace ulz
