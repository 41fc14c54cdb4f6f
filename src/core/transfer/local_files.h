// The scratch file of the test transfers, in the current directory. The
// program may run with privileges in a folder that others can write, so a
// name is never followed through a symbolic link.
#pragma once

#include <string>
#include <string_view>

namespace ulz {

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
};

}  // namespace ulz
