#include "vkr57cc.h"
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { EXPECT_EQ(MCC4Init(nullptr), nullptr); }
