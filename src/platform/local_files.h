// The scratch files of the test transfers on a POSIX file system: names are
// never followed through a symbolic link, and a scratch folder outside the
// current directory is used only when it and its parent are the user's own.
#pragma once

#include <string>
#include <string_view>

#include "core/transfer/local_files.h"

namespace ulz {

class PosixLocalFiles final : public LocalFiles {
public:
    bool exists(const std::string& name) const override;
    void remove(const std::string& name) override;
    // False also when something stood under the name and could not be
    // removed; whatever this call made is gone again when it fails.
    bool writeNew(const std::string& name, std::string_view bytes) override;
    bool canCreate(const std::string& name) override;
    UserFolders userFolders() const override;
    bool privateFolder(const std::string& parent, const std::string& name,
                       bool makeParent) override;
};

}  // namespace ulz
