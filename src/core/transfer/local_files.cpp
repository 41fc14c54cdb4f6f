#include "core/transfer/local_files.h"

namespace ulz {
namespace {

// An absolute path without its trailing slashes ("/" stays "/"); empty when
// the path is empty or relative.
std::string absoluteFolder(std::string path) {
    if (path.empty() || path.front() != '/') return {};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::vector<ScratchParent> scratchParents(const UserFolders& folders) {
    std::vector<ScratchParent> parents;
    if (std::string runtime = absoluteFolder(folders.runtimeDir); !runtime.empty()) {
        parents.push_back({runtime, false});
    }
    std::string cache = absoluteFolder(folders.cacheHome);
    if (cache.empty()) {
        if (const std::string home = absoluteFolder(folders.home); !home.empty()) {
            cache = joined(home, ".cache");
        }
    }
    if (!cache.empty()) parents.push_back({cache, true});
    return parents;
}

std::string placeTransferFile(LocalFiles& files,
                              const std::function<bool(const std::string&)>& make) {
    if (make(kTransferFileName)) return kTransferFileName;
    for (const ScratchParent& parent : scratchParents(files.userFolders())) {
        if (!files.privateFolder(parent.path, kScratchFolderName, parent.makeIt)) continue;
        const std::string path = joined(joined(parent.path, kScratchFolderName), kTransferFileName);
        if (make(path)) return path;
    }
    return kTransferFileName;
}

}  // namespace ulz
