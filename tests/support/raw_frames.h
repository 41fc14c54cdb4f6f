// Ethernet frames sent straight out of an interface, to an address nobody
// has: traffic that moves the interface's "out" counter and brings no answer.
#pragma once

// glibc's net/if.h must come before any of the kernel's headers that define
// the same names.
#include <net/if.h>

#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ulz {

// Sends `count` frames of `size` bytes out of `interface`, in the calling
// thread's network namespace. Returns how many went out.
inline int sendFrames(const std::string& interface, int count, std::size_t size) {
    const unsigned index = ::if_nametoindex(interface.c_str());
    if (index == 0) return 0;
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(index);
    to.sll_halen = 6;
    // Destination 02:00:00:00:00:02, an experimental EtherType (0x88B5).
    std::vector<unsigned char> frame(size, 0);
    frame[0] = 0x02;
    frame[5] = 0x02;
    frame[12] = 0x88;
    frame[13] = 0xB5;
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        if (::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) == static_cast<ssize_t>(frame.size()))
            ++sent;
    }
    ::close(fd);
    return sent;
}

}  // namespace ulz
