/*
 * Checks that a failed assertion kills the process and prints its expression, and that tests get a
 * private home.
 */
#include "runtime/Assert.h"

#include <gtest/gtest.h>

TEST(Assert, FailureAbortsWithTheExpression)
{
    EXPECT_DEATH(VX_ASSERT(1 + 1 == 3), "internal check failed: 1 \\+ 1 == 3");
}

TEST(Assert, TestsRunWithAPrivateHome)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_NE(std::string(home).find("vexil-test-"), std::string::npos);
}
