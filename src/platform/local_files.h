// The scratch files of the test transfers on a POSIX file system: names are
// never followed through a symbolic link.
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
};

}  // namespace ulz
