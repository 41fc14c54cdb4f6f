// State of the test transfers and of the throughput benchmark that chains
// them; the analysis figures they are measured by live in TrafficState.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/transfer/ftp_client.h"
#include "core/transfer/local_files.h"

namespace ulz {

// The test display left of Download and Upload is the transfer's state.
inline constexpr const char* kTransferIdleCaption = "Test :";
inline constexpr const char* kTransferStopCaption = "Stop :";

// The remote name of every upload.
inline constexpr const char* kUploadRemoteName = "upload";

struct TransferState {
    // Bytes of the upload: a size of the test-file list, or the benchmark's,
    // which grows with the plan's upload rate.
    std::int64_t testFileSize = 300000;
    // Where the current or last transfer keeps its local file: chosen at
    // each start, removed from there at its end.
    std::string localFile = kTransferFileName;
    // Why the current or last transfer failed; empty while it runs and after
    // a success.
    std::string failure;
};

inline constexpr const char* kBenchStartCaption = "Démarrer TrafficZelk";
inline constexpr const char* kBenchStopCaption = "Arrêt";

struct ThroughputBenchState {
    bool tBenchActive = false;
    // Running totals of the two scores, from the download run to the upload run.
    float scoreLine = 0.0f;
    float scoreDebit = 0.0f;
    // lbStabd as the download run printed it: the certificate vouches for the
    // printed figure, not for what the upload run left in the label.
    std::string downloadInstability;
    // Each direction that gave no FTP figure, and why: a benchmark with any
    // is a failed one, and is recorded so.
    std::vector<std::string> unmeasured;
    // Of those reasons, the ones no message has told the user yet (the
    // transfer itself ended well).
    std::vector<std::string> unmeasuredUnsaid;
};

}  // namespace ulz
