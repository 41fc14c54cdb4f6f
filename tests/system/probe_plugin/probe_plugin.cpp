// A Qt generic plugin for the privileges system test: as soon as Qt loads
// it, it writes to the file named by ULZ_PROBE_FILE the capabilities the
// process holds and whether it may open a packet socket (which sees every
// interface's traffic).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGenericPlugin>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string probe() {
    std::ifstream in("/proc/self/status");
    std::string report;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs", 0) == 0) report += line + "\n";
    }
    const int packet = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    report += "Packet:\t";
    report += packet >= 0 ? "opened" : errno == EPERM ? "EPERM" : "error";
    report += "\n";
    if (packet >= 0) ::close(packet);
    return report;
}

}  // namespace

class ProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe_plugin.json")

public:
    ProbePlugin() {
        const char* path = std::getenv("ULZ_PROBE_FILE");
        if (!path) return;
        const std::string report = probe();
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        [[maybe_unused]] const auto n = ::write(fd, report.data(), report.size());
        ::close(fd);
    }
    QObject* create(const QString&, const QString&) override { return nullptr; }
};

#include "probe_plugin.moc"
