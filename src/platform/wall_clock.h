// The system's wall clock with the local time zone of each moment.
#pragma once

#include "core/common/wall_clock.h"

namespace ulz {

class LinuxWallClock final : public WallClock {
public:
    WallTime now() const override;
};

}  // namespace ulz
