// Writing a file safely where others may write too: a symbolic link is
// followed only between the user's own files, and a file is replaced whole
// through a temporary file beside it, so a crash never leaves half a file.
// Shared by the settings files and the files the user saves.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace ulz::safe_file {

struct FolderAndName {
    std::string folder;  // ends with '/'
    std::string name;
};

FolderAndName splitPath(const std::string& path);

// The temporary files of `name` are this followed by the six letters or
// digits that mkostemp() puts in: hidden, and short enough for NAME_MAX
// whatever the name.
std::string tempPrefix(const std::string& name);

// The file a write replaces: `path` itself, or the file its chain of symbolic
// links ends at. A link is followed only when every link of the chain and the
// file at its end belong to the user the program runs as, and that file is a
// regular one: the program often runs as root, and a link planted by someone
// else, or pointing at their file, would have it overwrite that file. Nothing
// when the path is such a link. `viaLink` tells the caller to check the owner
// again on the opened file.
std::optional<std::string> writeTarget(std::string path, bool& viaLink);

// Where the user's own files are kept (the history, the settings): nobody
// else may change them, nor move them away, nor plant a file for the program
// to write into. A folder passes when it is the user's or root's and nobody
// else may write in it, unless it is sticky as /tmp is (others can then only
// remove their own entries); from `ownFrom` down, and the folder that holds
// the files, it must be the user's and writable by nobody else. Symbolic
// links among the folders are followed, and what they lead to is checked
// the same way from the root. The reason of a refusal names the path, in
// French, and nothing is made then.
struct OwnFolder {
    std::string resolved;  // the folder with its links resolved, when it passed
    bool missing = false;  // it, or one of its parents, does not exist (only when not made)
    std::string refusal;   // why it is refused; empty when it passed
};
// `folder` and `ownFrom` are absolute; `ownFrom` empty: only the folder
// itself must be the user's. With `make`, the missing folders are made, each
// readable by its owner only, once the folder above them has passed.
OwnFolder checkOwnFolder(const std::string& folder, const std::string& ownFrom, bool make);

// Why the user's file at `path`, in a folder that passed, may not be used:
// not a regular file (looked at on a descriptor opened without following a
// link and without blocking, so that a FIFO there holds nothing), a link,
// someone else's, or writable by others. Empty when it may, or is missing.
std::string ownFileRefusal(const std::string& path);
// The same for a file whose status the caller has, from a descriptor.
std::string fileRefusal(const std::string& path, const struct stat& st);

// The process umask, read without changing it.
mode_t currentUmask();

// Writes all of `data`, going on after interrupted writes.
bool writeAll(int fd, std::string_view data);

// Writes `data` to a temporary file beside `target` and renames it over the
// target: a reader, or a crash, sees the old file or the new one, never a mix.
// `old` is the target's status when it exists (its owner and mode are kept),
// and `writable` the target opened for writing then (or -1), written in place
// when the folder refuses the temporary file. Returns 0, or the errno of the
// step that failed; whatever this call made is gone again then.
int replaceFile(const std::string& target, std::string_view data, const struct stat* old,
                int writable);

}  // namespace ulz::safe_file
