#include "core/transfer/upload_records.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ulz {
namespace {

// One record; the filler byte is a blank.
constexpr char kRecord[kUploadRecordSize + 1] =
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n\0 ";
static_assert(kRecord[45] == 'A' && kRecord[46] == '\r' && kRecord[49] == ' ');

constexpr std::int64_t kBenchMinimumUpload = 1024000;
constexpr std::int64_t kBenchUploadSeconds = 10;

}  // namespace

std::int64_t uploadBytes(std::int64_t testFileSize) {
    return testFileSize > 0 ? testFileSize / kUploadRecordSize * kUploadRecordSize : 0;
}

void fillUploadRecords(std::int64_t offset, char* out, std::size_t count) {
    auto at = static_cast<std::size_t>(offset % kUploadRecordSize);
    while (count > 0) {
        const std::size_t n = std::min(count, static_cast<std::size_t>(kUploadRecordSize) - at);
        std::memcpy(out, kRecord + at, n);
        out += n;
        count -= n;
        at = 0;
    }
}

std::int64_t benchUploadSize(std::int64_t upRate) {
    // Bytes in ten seconds, rounded up; a rate so large that this would
    // overflow is no plan any line has.
    constexpr std::int64_t kMaxRate = std::numeric_limits<std::int64_t>::max() / 16;
    const std::int64_t rate = std::clamp<std::int64_t>(upRate, 0, kMaxRate);
    const std::int64_t bytes = std::max(kBenchMinimumUpload, (rate * kBenchUploadSeconds + 7) / 8);
    return (bytes + kUploadRecordSize - 1) / kUploadRecordSize * kUploadRecordSize;
}

}  // namespace ulz
