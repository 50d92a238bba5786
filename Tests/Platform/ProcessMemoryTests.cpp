/*
 * Checks the footprint calculation on fixed status text with exact results, then on the running
 * process, where three readings are compared in order and whatever is allocated between them
 * shifts the outcome.
 */
#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/ProcessMemory.h"
#include "TarvishCore/Support/MappedFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

namespace tarvish {
namespace {

TEST(ProcessMemory, FootprintIsAnonymousResidentMemoryPlusSwap) {
    EXPECT_EQ(ProcessMemory::footprintFromStatus("Name:\ttest\nRssAnon:\t    2048 kB\nRssFile:\t  9999 kB\nVmSwap:\t     512 kB\n"),
              (2048u + 512u) * 1024);
    // A missing VmSwap line counts as zero.
    EXPECT_EQ(ProcessMemory::footprintFromStatus("RssAnon:\t100 kB\n"), 100u * 1024);
    // Swap alone gives no result, and a longer field name that merely begins with RssAnon must not
    // match.
    EXPECT_EQ(ProcessMemory::footprintFromStatus("VmSwap:\t100 kB\nRssAnonymous:\t5 kB\n"), std::nullopt);
    EXPECT_EQ(ProcessMemory::footprintFromStatus(""), std::nullopt);
}

// Against this process's own /proc entry: touched private memory counts, pages of a mapped file do not.
TEST(ProcessMemory, CountsPrivateMemoryButNotMappedFilePages) {
    constexpr std::size_t size = 64u << 20;
    const auto before = ProcessMemory::footprintBytes();
    ASSERT_TRUE(before);

    testing::TemporaryFolder folder;
    {
        std::ofstream file(folder / "model.bin", std::ios::binary);
        const std::string chunk(1 << 20, 'm');
        for (std::size_t written = 0; written < size; written += chunk.size()) file << chunk;
    }
    const MappedFile mapped(folder / "model.bin");
    std::size_t sum = 0;
    // One read per 4096 bytes, 16384 in all, brings the file's pages in; the sum checks their
    // content.
    for (std::size_t offset = 0; offset < size; offset += 4096) sum += static_cast<unsigned char>(mapped.bytes()[offset]);
    EXPECT_EQ(sum, size / 4096 * 'm');
    const auto afterMapping = *ProcessMemory::footprintBytes();
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer's shadow of the pages read is private memory
    // Counting the file's pages would add about 64 MiB, far beyond this 8 MiB allowance.
    EXPECT_LT(afterMapping, *before + (8u << 20));
#endif

    auto buffer = std::make_unique<char[]>(size);
    std::memset(buffer.get(), 1, size);
    const auto afterBuffer = *ProcessMemory::footprintBytes();
    EXPECT_GE(afterBuffer, afterMapping + size - (4u << 20));
    // Reading the buffer after the measurement keeps its writes from being optimised away.
    EXPECT_EQ(buffer[size - 1], 1);
}

} // namespace
} // namespace tarvish
