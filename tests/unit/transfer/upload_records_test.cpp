// The upload's records made piece by piece, and the benchmark's upload size.
#include "core/transfer/upload_records.h"

#include <gtest/gtest.h>

#include <string>

namespace ulz {
namespace {

std::string record() {
    std::string r(46, 'A');
    r += "\r\n";
    r += '\0';
    return r;  // the filler byte is free
}

// Any cut of the stream gives the same bytes as the stream made at once.
TEST(UploadRecords, PiecesAtAnyOffsetJoinIntoWholeRecords) {
    constexpr std::size_t kSize = 50 * 40;
    std::string whole(kSize, '?');
    fillUploadRecords(0, whole.data(), whole.size());
    for (std::size_t at = 0; at < kSize; at += 50) {
        ASSERT_EQ(whole.substr(at, 49), record()) << "record at " << at;
    }
    for (const std::size_t piece : {1u, 7u, 49u, 50u, 51u, 333u}) {
        std::string joined;
        for (std::size_t at = 0; at < kSize; at += piece) {
            std::string part(std::min(piece, kSize - at), '?');
            fillUploadRecords(static_cast<std::int64_t>(at), part.data(), part.size());
            joined += part;
        }
        EXPECT_EQ(joined, whole) << "pieces of " << piece;
    }
    // Far into a very large upload, the same records.
    std::string far(100, '?');
    fillUploadRecords(50LL * 100'000'000 + 3, far.data(), far.size());
    EXPECT_EQ(far, whole.substr(3, 100));
}

struct UploadSizeCase {
    std::int64_t testFileSize, bytes;
};

TEST(UploadRecords, OnlyWholeRecordsAreSent) {
    const UploadSizeCase cases[] = {
        {300000, 300000}, {8192000, 8192000}, {99, 50}, {49, 0}, {0, 0}, {-50, 0},
    };
    for (const UploadSizeCase& c : cases)
        EXPECT_EQ(uploadBytes(c.testFileSize), c.bytes) << c.testFileSize;
}

struct BenchSizeCase {
    std::int64_t upRate, bytes;
};

// Ten seconds at the plan's upload rate, at least 1024000 bytes, in whole records.
TEST(UploadRecords, BenchUploadLastsTenSecondsOfThePlan) {
    const BenchSizeCase cases[] = {
        {128000, 1024000},
        {512000, 1024000},
        {819200, 1024000},  // the fastest plan that keeps the old size
        {819240, 1024050},  // 1024050 bytes: 50 bytes more, a whole record
        {819201, 1024050},  // 1024001,25 bytes rounded up to a record
        {1'000'000'000, 1'250'000'000},
        {10'000'000'000, 12'500'000'000},  // beyond 32 bits
        {0, 1024000},
        {-1, 1024000},
    };
    for (const BenchSizeCase& c : cases) {
        EXPECT_EQ(benchUploadSize(c.upRate), c.bytes) << c.upRate;
        EXPECT_EQ(benchUploadSize(c.upRate) % 50, 0);
    }
    // No overflow, whatever the text of the rate edit made of it.
    EXPECT_GT(benchUploadSize(INT64_MAX), 0);
}

}  // namespace
}  // namespace ulz
