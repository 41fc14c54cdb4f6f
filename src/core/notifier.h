// How the program warns the user outside its windows, when a measurement
// asks for attention: a notification on the desktop, or a line on the
// terminal of the command-line program.
#pragma once

#include <string>

namespace ulz {

class Notifier {
public:
    virtual ~Notifier() = default;
    // Returns at once, whatever the way the warning takes and however long it
    // takes to show.
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace ulz
