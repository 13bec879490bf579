/*
 * Passes once the test binary compiles, links against gtest and starts.
 */
#include <gtest/gtest.h>
TEST(BoardSmoke, Builds) { SUCCEED(); }
