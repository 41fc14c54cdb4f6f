// Where the transfer file goes: the current directory when it takes the
// file, else the private folder of the user's runtime or cache folder.
#include "core/transfer/local_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_transfer.h"

namespace ulz {
namespace {

using test::FakeLocalFiles;

struct ParentsCase {
    const char* name;
    UserFolders folders;
    std::vector<ScratchParent> parents;
};

class ScratchParentsTest : public ::testing::TestWithParam<ParentsCase> {};

TEST_P(ScratchParentsTest, RuntimeFolderThenCacheFolder) {
    EXPECT_EQ(scratchParents(GetParam().folders), GetParam().parents);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ScratchParentsTest,
    ::testing::Values(
        ParentsCase{"RuntimeThenHomeCache",
                    {"/run/user/1000", "", "/home/u"},
                    {{"/run/user/1000", false}, {"/home/u/.cache", true}}},
        ParentsCase{"CacheHomeWinsOverHome",
                    {"/run/user/1000/", "/var/cache/u//", "/home/u/"},
                    {{"/run/user/1000", false}, {"/var/cache/u", true}}},
        // Relative paths mean nothing to a program started anywhere.
        ParentsCase{
            "RelativePathsIgnored", {"run", "cache", "/home/u"}, {{"/home/u/.cache", true}}},
        ParentsCase{"RootHome", {"", "", "/"}, {{"/.cache", true}}},
        ParentsCase{"Nothing", {"", "", ""}, {}},
        ParentsCase{"OnlyRuntime", {"/run/user/0", "", "relative"}, {{"/run/user/0", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlaceCase {
    const char* name;
    std::vector<std::string> refusingFolders;  // "" is the current directory
    std::vector<std::string> privateParents;
    std::string path;
    std::vector<std::string> folderRequests;
};

class PlaceTransferFileTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTransferFileTest, FirstPlaceThatTakesTheFile) {
    const PlaceCase& c = GetParam();
    FakeLocalFiles files;
    files.refusingFolders = {c.refusingFolders.begin(), c.refusingFolders.end()};
    files.privateParents = {c.privateParents.begin(), c.privateParents.end()};
    std::vector<std::string> tried;
    const std::string path = placeTransferFile(files, [&](const std::string& p) {
        tried.push_back(p);
        return files.canCreate(p);
    });
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(files.folderRequests, c.folderRequests);
    // The current directory first, always.
    EXPECT_EQ(tried.front(), "testdown.tmp");
}

const std::string kRuntimeFile = "/run/user/1000/UlvekLineZelk/testdown.tmp";
const std::string kCacheFile = "/home/user/.cache/UlvekLineZelk/testdown.tmp";

INSTANTIATE_TEST_SUITE_P(
    Places, PlaceTransferFileTest,
    ::testing::Values(
        // As always: nothing is made nor looked at elsewhere.
        PlaceCase{
            "CurrentDirectory", {}, {"/run/user/1000", "/home/user/.cache"}, "testdown.tmp", {}},
        PlaceCase{"RuntimeFolder",
                  {""},
                  {"/run/user/1000", "/home/user/.cache"},
                  kRuntimeFile,
                  {"/run/user/1000/UlvekLineZelk"}},
        // A runtime folder that is not the user's own (or is writable by
        // others, or missing) is passed over.
        PlaceCase{"CacheWhenTheRuntimeFolderIsNotPrivate",
                  {""},
                  {"/home/user/.cache"},
                  kCacheFile,
                  {"/run/user/1000/UlvekLineZelk", "/home/user/.cache/UlvekLineZelk (made)"}},
        PlaceCase{"CacheWhenTheRuntimeFolderRefusesFiles",
                  {"", "/run/user/1000/UlvekLineZelk"},
                  {"/run/user/1000", "/home/user/.cache"},
                  kCacheFile,
                  {"/run/user/1000/UlvekLineZelk", "/home/user/.cache/UlvekLineZelk (made)"}},
        // Nowhere: the transfer fails on the name it always had.
        PlaceCase{"Nowhere",
                  {"", "/home/user/.cache/UlvekLineZelk"},
                  {"/home/user/.cache"},
                  "testdown.tmp",
                  {"/run/user/1000/UlvekLineZelk", "/home/user/.cache/UlvekLineZelk (made)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaceTransferFile, TheEnvironmentIsReadOnlyWhenTheCurrentDirectoryRefuses) {
    FakeLocalFiles files;
    const auto probe = [&](const std::string& p) { return files.canCreate(p); };
    EXPECT_EQ(placeTransferFile(files, probe), "testdown.tmp");
    EXPECT_EQ(files.userFolderReads, 0);
    files.refusingFolders = {""};
    EXPECT_EQ(placeTransferFile(files, probe), kRuntimeFile);
    EXPECT_EQ(files.userFolderReads, 1);
}

}  // namespace
}  // namespace ulz
