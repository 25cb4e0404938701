/*
 * Pins down how the buffer grows and refuses empty appends, seen through return values, size and
 * capacity.
 */
#include "desclist/byte_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ByteBufferTest, GrowsToExactlyWhatAnAppendNeeds) {
  CByteBuffer buffer(4);
  ASSERT_EQ(buffer.Append("abc", 3), 1);
  EXPECT_EQ(buffer.GetCapacity(), 4u);
  // 3 used bytes plus 3 new ones exceed the capacity of 4, so the storage grows to 6, the exact
  // need, not to a doubled 8.
  ASSERT_EQ(buffer.Append("def", 3), 1);
  EXPECT_EQ(buffer.GetCapacity(), 6u);
  EXPECT_EQ(std::string(buffer.GetData(), buffer.GetSize()), "abcdef");
}

TEST(ByteBufferTest, CapacityZeroAcceptsAppends) {
  CByteBuffer buffer(0);
  ASSERT_EQ(buffer.Append("xy", 2), 1);
  EXPECT_EQ(buffer.GetCapacity(), 2u);
  EXPECT_EQ(buffer.Bytes(), "xy");
}

TEST(ByteBufferTest, EmptyAppendReturnsZeroAndChangesNothing) {
  CByteBuffer buffer(2);
  EXPECT_EQ(buffer.Append("z", 0), 0);
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_EQ(buffer.GetCapacity(), 2u);
}

}  // namespace
