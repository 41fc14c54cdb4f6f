// The bytes of an upload test file, made on demand: records of 50 bytes, each
// 46 letters "A", CR LF, a zero byte and a filler. Any stretch of the file can
// be produced from its offset, so an upload of any size is generated as it is
// sent, never held whole in memory nor written whole to disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ulz {

inline constexpr std::int64_t kUploadRecordSize = 50;

// The largest upload file of the test-file list; a file of the upload is
// written beside the program only up to this size.
inline constexpr std::int64_t kLargestTestFileSize = 8192000;

// Bytes of an upload of `testFileSize`: whole records only (a size that is not
// a multiple of 50 loses its last partial record), 0 for a negative size.
std::int64_t uploadBytes(std::int64_t testFileSize);

// Fills `out` with the `count` bytes of the upload file that start at `offset`.
void fillUploadRecords(std::int64_t offset, char* out, std::size_t count);

// The throughput benchmark's upload: ten seconds at the plan's upload rate
// (bits per second), at least 1024000 bytes, rounded up to whole records. A
// fast line then still uploads for several analysis ticks, and every plan up
// to 819200 bit/s keeps 1024000 bytes.
std::int64_t benchUploadSize(std::int64_t upRate);

}  // namespace ulz
