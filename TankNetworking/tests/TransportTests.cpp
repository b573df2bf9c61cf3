/*
 * Checks the transport's value types and limits without opening any connection. It covers endpoint
 * descriptions, kinds, equality and hashing; link-state comparison and terminal states; the text
 * kept apart from the logged form of a TransportError; the 1 to 1400 byte datagram range; and the
 * SendBudget rules for how many messages and bytes may be in flight at once.
 */
#include "TankNetworking/Transport/SendBudget.hpp"
#include "TankNetworking/Transport/Transport.hpp"
#include "TankNetworking/Transport/TransportError.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"

namespace rf::testing {
namespace {

const ServiceEndpoint aliceService{"Alice", "_rumblefield._tcp", "local.", 2};

struct EndpointCase {
    const char* name;
    SessionEndpoint endpoint;
    std::string description;
    std::string kind;
    bool peerToPeer;
};

TEST(SessionEndpoint, DescriptionKindAndPeerToPeer) {
    const EndpointCase cases[] = {
        {"address and port", SessionEndpoint::hostPort("10.0.0.2", 4000), "10.0.0.2:4000",
         "hostPort", false},
        {"memory name", SessionEndpoint::memory("alpha"), "memory:alpha", "memory", false},
        {"service", SessionEndpoint::service(aliceService, false), "Alice._rumblefield._tcp.local.",
         "service", false},
        {"service over peer-to-peer", SessionEndpoint::service(aliceService, true),
         "Alice._rumblefield._tcp.local. peer-to-peer", "service-p2p", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.endpoint.description(), c.description);
        EXPECT_EQ(c.endpoint.kind(), c.kind);
        EXPECT_EQ(c.endpoint.isPeerToPeer(), c.peerToPeer);
    }
}

TEST(SessionEndpoint, EqualityAndHashTellCasesAndFlagsApart) {
    const auto plain = SessionEndpoint::service(aliceService, false);
    const auto p2p = SessionEndpoint::service(aliceService, true);
    EXPECT_NE(plain, p2p);
    EXPECT_EQ(plain, SessionEndpoint::service(aliceService, false));
    // The same text in two cases is still two endpoints.
    EXPECT_NE(SessionEndpoint::memory("a"), SessionEndpoint::hostPort("a", 0));
    // The two "alpha" entries are equal and hash alike, so they collapse, leaving 3.
    std::unordered_set<SessionEndpoint> set{plain, p2p, SessionEndpoint::memory("alpha"),
                                            SessionEndpoint::memory("alpha")};
    EXPECT_EQ(set.size(), 3u);
}

TEST(LinkState, FailedComparesTextsAndTerminalStates) {
    EXPECT_NE(LinkState::failed("a"), LinkState::failed("b"));
    EXPECT_EQ(LinkState::failed("a"), LinkState::failed("a"));
    EXPECT_EQ(LinkState::closed(), LinkState::closed());
    EXPECT_NE(LinkState::closed(), LinkState::ready());
    EXPECT_TRUE(LinkState::failed("x").isTerminal());
    EXPECT_TRUE(LinkState::closed().isTerminal());
    EXPECT_FALSE(LinkState::connecting().isTerminal());
    EXPECT_EQ(LinkState::failed("why").failureReason(), "why");
    EXPECT_EQ(LinkState::ready().failureReason(), std::nullopt);
}

// what() and safeLogDescription give only the case name and leave out the text. Equality still
// compares the text.
TEST(TransportError, LogsOnlyItsCaseAndComparesTexts) {
    const auto error = TransportError::unavailable("already listening");
    EXPECT_EQ(safeLogDescription(error), "TransportError.unavailable");
    EXPECT_STREQ(error.what(), "TransportError.unavailable");
    EXPECT_EQ(error.text(), "already listening");
    EXPECT_EQ(error, TransportError::unavailable("already listening"));
    EXPECT_FALSE(error == TransportError::unavailable("name in use"));
}

TEST(DatagramSize, OneTo1400BytesAllowed) {
    EXPECT_FALSE(isDatagramSizeAllowed(0));
    EXPECT_TRUE(isDatagramSizeAllowed(1));
    EXPECT_TRUE(isDatagramSizeAllowed(1400));
    EXPECT_FALSE(isDatagramSizeAllowed(1401));
}

// A single message may be at most 1048576 bytes, and at most 255 messages may be in flight.
// nearlyFull holds 4194300 bytes, so 4 more reach exactly 4194304 and are accepted, while 5 go
// over.
TEST(SendBudget, MessageSizeAndWhatIsInFlight) {
    const std::vector<std::size_t> nearlyFull = {1048576, 1048576, 1048576, 1048572};
    const struct {
        std::vector<std::size_t> inFlight;
        std::size_t size;
        bool accepted;
    } cases[] = {
        {{}, 1048576, true},
        {{}, 1048577, false},
        {std::vector<std::size_t>(255, 0), 0, true},
        {std::vector<std::size_t>(256, 0), 0, false},  // whatever its size
        {nearlyFull, 4, true},
        {nearlyFull, 5, false},
    };
    for (const auto& c : cases) {
        SendBudget budget;
        for (auto size : c.inFlight) {
            ASSERT_TRUE(budget.reserve(size));
        }
        const auto before = std::make_pair(budget.messages(), budget.bytes());
        EXPECT_EQ(budget.reserve(c.size), c.accepted) << c.inFlight.size() << " " << c.size;
        // A refused reserve must leave both the message count and the byte count untouched.
        if (!c.accepted) {
            EXPECT_EQ(std::make_pair(budget.messages(), budget.bytes()), before);
        }
    }
}

// After four full messages the budget is at its byte limit, so even one byte is refused. Releasing
// one message frees its bytes, leaving 4 messages and 4194304 bytes once it is filled again.
TEST(SendBudget, ReleasedMessagesMakeRoomAgain) {
    SendBudget budget;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(budget.reserve(1048576));
    }
    EXPECT_FALSE(budget.reserve(1));
    budget.release(1048576);
    EXPECT_TRUE(budget.reserve(1048576));
    EXPECT_EQ(budget.messages(), 4);
    EXPECT_EQ(budget.bytes(), 4194304);
}

}  // namespace
}  // namespace rf::testing
