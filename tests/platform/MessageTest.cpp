// The bounds of the posted-message queue, which keep a flood of datagrams from taking the
// module's memory: messages count until they are delivered or discarded with their receiver.
#include "platform/Message.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>

namespace {

using platform::PostMessage;
using platform::WaitingBytes;
using platform::WaitingMessages;

// The largest copy that the link posts: a block datagram as long as the listener's buffer.
constexpr size_t kLargestCopy = 32768;

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(WaitingMessages(), 0);
    ASSERT_EQ(WaitingBytes(), 0u);
  }
  void TearDown() override { QCoreApplication::sendPostedEvents(); }

  std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
};

TEST_F(MessageTest, AtMost10000MessagesWaitAndDeliveryMakesRoomAgain) {
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessage(receiver.get(), 0x8001, i, 0)) << i;
  EXPECT_FALSE(PostMessage(receiver.get(), 0x8001, 10000, 0));
  EXPECT_EQ(WaitingMessages(), 10000);
  QCoreApplication::sendPostedEvents(receiver.get());
  EXPECT_EQ(WaitingMessages(), 0);
  EXPECT_TRUE(PostMessage(receiver.get(), 0x8001, 10001, 0));
}

TEST_F(MessageTest, TheWaitingCopiesHoldAtMost64MBAndADiscardedMessageFreesItsShare) {
  constexpr size_t kFitting = (size_t{64} << 20) / kLargestCopy;  // 2048
  for (size_t i = 0; i < kFitting; ++i)
    ASSERT_TRUE(PostMessage(receiver.get(), 0x8067, 0, 0, std::vector<uint8_t>(kLargestCopy))) << i;
  EXPECT_EQ(WaitingBytes(), size_t{64} << 20);
  EXPECT_FALSE(PostMessage(receiver.get(), 0x805B, 0, 0, std::vector<uint8_t>(1)));
  EXPECT_TRUE(PostMessage(receiver.get(), 0x8001, 0, 0));  // a message without a copy still fits
  receiver.reset();  // its messages go undelivered
  EXPECT_EQ(WaitingBytes(), 0u);
  EXPECT_EQ(WaitingMessages(), 0);
  receiver = std::make_unique<QObject>();
  EXPECT_TRUE(PostMessage(receiver.get(), 0x8067, 0, 0, std::vector<uint8_t>(kLargestCopy)));
  EXPECT_EQ(WaitingBytes(), kLargestCopy);
}

}  // namespace
