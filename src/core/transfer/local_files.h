// The scratch file of the test transfers: in the current directory when a
// file can be made there, otherwise in a private folder of the user's runtime
// or cache folder. The program may run with privileges in a folder that
// others can write, so a name is never followed through a symbolic link.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ulz {

// The environment's folders as found, possibly empty or relative.
struct UserFolders {
    std::string runtimeDir;  // $XDG_RUNTIME_DIR
    std::string cacheHome;   // $XDG_CACHE_HOME
    std::string home;        // $HOME, else the user's password entry
};

class LocalFiles {
public:
    virtual ~LocalFiles() = default;
    // Whether something (a file, a link, anything) stands under the name.
    virtual bool exists(const std::string& name) const = 0;
    // Removes the name itself: a link goes, what it points at stays. Never throws.
    virtual void remove(const std::string& name) = 0;
    // Creates `name` afresh holding `bytes`: whatever stood under the name is
    // removed first and the new file is made exclusively, readable and
    // writable by its owner only. False when it cannot be made; then nothing
    // stands under the name.
    virtual bool writeNew(const std::string& name, std::string_view bytes) = 0;
    // Whether `name` can be made as writeNew makes it: tried for real and
    // removed again, since only trying tells (a read-only mount, /proc, a
    // folder of someone else's, whatever the permission bits say to root).
    virtual bool canCreate(const std::string& name) = 0;
    virtual UserFolders userFolders() const = 0;
    // Makes `parent`/`name` owner-only when missing (and `parent` first, when
    // `makeParent`), and tells whether both are folders of the user the
    // program runs as that no one else can write, so that no one else can
    // put or swap a file in there. `parent` is an absolute path.
    virtual bool privateFolder(const std::string& parent, const std::string& name,
                               bool makeParent) = 0;
};

// The transfer file's name, and the folder made for it outside the current directory.
inline constexpr const char* kTransferFileName = "testdown.tmp";
inline constexpr const char* kScratchFolderName = "UlvekLineZelk";

// A folder that may hold the transfer file when the current directory refuses it.
struct ScratchParent {
    std::string path;  // absolute, no trailing '/'
    bool makeIt;       // made when missing (the cache folder, not the runtime one)
    bool operator==(const ScratchParent&) const = default;
};

// Where kScratchFolderName may be made, in order: $XDG_RUNTIME_DIR, then
// $XDG_CACHE_HOME, else ~/.cache. Relative paths are ignored, as the
// base-directory rules say.
std::vector<ScratchParent> scratchParents(const UserFolders& folders);

// The path of the transfer file for this transfer: kTransferFileName in the
// current directory when `make` succeeds there, else in the first private
// scratch folder where it does. `make` makes or probes the file at a path.
// When nowhere takes it, kTransferFileName, so that the transfer fails
// naming it. The environment is looked at only when the current directory
// refuses the file.
std::string placeTransferFile(LocalFiles& files,
                              const std::function<bool(const std::string&)>& make);

}  // namespace ulz
