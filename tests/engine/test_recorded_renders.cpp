// Whole performances against hashes recorded before the engine was made
// faster: every speed-up has to leave the output unchanged to the bit.

#include "RecordedRenders.h"

#include <gtest/gtest.h>

#include <iterator>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace morvint::test
{

namespace
{

// Printed by oracle/record_render_checksums.sh from the engine before its
// speed-ups, in the order of scenarios().
constexpr uint64_t recordedHashes[] = {
    0xeacca3d519bf5c21ull, 0xe34a1eaa4f2595fcull, 0x3666f61cd4b8d868ull, 0x3564d4c1abead739ull, 0x071f2ae3626d495full,
};

} // namespace

TEST (RecordedRenders, EveryPerformanceMatchesItsHashBitForBit)
{
    // Block processing renders with denormals flushed; so do the recordings.
#if defined(__SSE2__)
    const unsigned int savedCsr = _mm_getcsr();
    _mm_setcsr (savedCsr | 0x8040);
#endif

    const auto all = scenarios();
    ASSERT_EQ (all.size(), std::size (recordedHashes));
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto result = render (all[i]);
        EXPECT_GT (result.peak, 0.05f) << all[i].name; // it did play
        EXPECT_EQ (result.hash, recordedHashes[i]) << all[i].name;
    }

#if defined(__SSE2__)
    _mm_setcsr (savedCsr);
#endif
}

} // namespace morvint::test
