/*
 * Finds a transfer's host addresses for libcurl without letting libcurl look them up, and opens
 * the transfer's local file. lookUpHost waits on a NameResolution in kLookupSlice steps, checking
 * the caller's stop and time-out callbacks, then writes the chosen addresses as one
 * CURLOPT_RESOLVE line. createDownloadFile and openUploadFile return a LocalFile carrying either a
 * descriptor or a failure cause with the system's error number.
 */
#include "platform/curl_easy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace ulz::curl_easy {

HostLookup lookUpHost(const std::string& host, int port, AddressFamily family,
                      const std::function<bool()>& stopped,
                      const std::function<FtpTimeout()>& timedOut) {
    using End = HostLookup::End;
    const auto ended = [](End end, FtpTimeout timeout = FtpTimeout::None) {
        return HostLookup{end, timeout, {}};
    };
    // A numeric host is only checked against the family; Ready with an empty resolveLine leaves
    // libcurl to use the address as given.
    if (const auto version = numericVersion(host)) {
        if (addressOrder(std::array{*version}, family).empty())
            return ended(End::NoAddressOfFamily);
        return {};
    }
    const auto lookup = NameResolution::start(host, SOCK_STREAM);
    if (!lookup) return ended(End::Failed);
    // Each slice checks a stop before the watchdog, so a stop wins when both hold.
    while (!lookup->waitFor(kLookupSlice)) {
        if (stopped()) return ended(End::Stopped);
        if (const FtpTimeout timeout = timedOut(); timeout != FtpTimeout::None) {
            return ended(End::TimedOut, timeout);
        }
    }
    // A stop that lands as the look-up ends still ends the transfer.
    if (stopped()) return ended(End::Stopped);
    const auto& addresses = lookup->addresses();
    if (addresses.empty()) return ended(End::NotFound);
    std::vector<IpVersion> versions;
    for (const auto& a : addresses) {
        versions.push_back(a.address.ss_family == AF_INET6 ? IpVersion::V6 : IpVersion::V4);
    }
    const std::vector<std::size_t> order = addressOrder(versions, family);
    if (order.empty()) return ended(End::NoAddressOfFamily);
    HostLookup found;
    found.resolveLine = host + ":" + std::to_string(port) + ":";
    bool first = true;
    for (const std::size_t i : order) {
        found.resolveLine += (first ? "" : ",") + addressText(addresses[i]);
        first = false;
    }
    return found;
}

namespace {

// error defaults to errno read at the call, so this must run right after the failing system call.
LocalFile problem(FtpFailureCause cause, int error = errno) {
    LocalFile f;
    f.problem = cause;
    f.error = error;
    return f;
}

}  // namespace

LocalFile createDownloadFile(const std::string& name) {
    // ENOENT means nothing stood there; any other failure stops before the open.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
        return problem(FtpFailureCause::LocalRemoveFailed);
    }
    LocalFile f;
    // O_EXCL makes the open fail if anything reappears under the name after the unlink.
    f.fd.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0600));
    if (f.fd.get() < 0) return problem(FtpFailureCause::LocalCreateFailed);
    return f;
}

LocalFile openUploadFile(const std::string& name) {
    LocalFile f;
    f.fd.reset(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (f.fd.get() < 0) {
        const int error = errno;
        struct stat st;
        // O_NOFOLLOW reports a final link as ELOOP; lstat confirms the link so it counts as not
        // regular.
        if (error == ELOOP && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return problem(FtpFailureCause::LocalNotRegular, 0);
        }
        return problem(FtpFailureCause::LocalOpenFailed, error);
    }
    struct stat st;
    if (::fstat(f.fd.get(), &st) != 0) return problem(FtpFailureCause::LocalOpenFailed);
    if (!S_ISREG(st.st_mode)) return problem(FtpFailureCause::LocalNotRegular, 0);
    if (st.st_uid != ::geteuid()) return problem(FtpFailureCause::LocalNotOwned, 0);
    f.size = st.st_size;
    return f;
}

}  // namespace ulz::curl_easy
