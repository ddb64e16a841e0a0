// FC host events from the kernel's netlink broadcasts: the message layout,
// decoding of good and bad messages, the bounded history, and the reader fed
// through a socket pair in place of the netlink socket.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/FcEvents.h"
#include "platform/linux/FcNetlink.h"
#include "platform/log/Log.h"
#include "platform/posix/UniqueFd.h"
#include "tests/support/FcMessages.h"

namespace nexa::linuxhost {
// Code, data and vendor id print in hex and the rest in decimal, switching back to decimal after
// each hex field.
void PrintTo(const FcEvent& e, std::ostream* os) {
    *os << e.adapter() << "," << e.time << ",0x" << std::hex << e.code << ",0x" << e.data << std::dec << ","
        << e.dataLength << ",0x" << std::hex << e.vendorId << std::dec;
}
}  // namespace nexa::linuxhost

namespace {

namespace nl = nexa::linuxhost::fcnl;
using nexa::linuxhost::AdapterEventHistory;
using nexa::linuxhost::FcEvent;
using nexa::linuxhost::FcEventInput;
using ::testing::HasSubstr;
using nexa::test::Bytes;
using nexa::test::Crafted;
using nexa::test::message;
using nexa::test::put;

// The upper bound for every wait in this file; each wait returns as soon as its condition holds.
constexpr auto kPatience = std::chrono::seconds(30);

// Pins the sizes, alignments and offsets of the structures the decoder lays over received bytes,
// and the protocol constants, so any change to them fails here.
TEST(FcNetlinkTest, TheMessagesAreLaidOutAsTheKernelSendsThem) {
    EXPECT_EQ(sizeof(nl::scsi_nl_hdr), 8u);
    EXPECT_EQ(alignof(nl::scsi_nl_hdr), 8u);
    EXPECT_EQ(offsetof(nl::scsi_nl_hdr, version), 0u);
    EXPECT_EQ(offsetof(nl::scsi_nl_hdr, transport), 1u);
    EXPECT_EQ(offsetof(nl::scsi_nl_hdr, magic), 2u);
    EXPECT_EQ(offsetof(nl::scsi_nl_hdr, msgtype), 4u);
    EXPECT_EQ(offsetof(nl::scsi_nl_hdr, msglen), 6u);

    // 40 bytes with 8-byte alignment; event_data starts at 36, and its 4 bytes run to the end.
    EXPECT_EQ(sizeof(nl::fc_nl_event), 40u);
    EXPECT_EQ(alignof(nl::fc_nl_event), 8u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, snlh), 0u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, seconds), 8u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, vendor_id), 16u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, host_no), 24u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, event_datalen), 26u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, event_num), 28u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, event_code), 32u);
    EXPECT_EQ(offsetof(nl::fc_nl_event, event_data), 36u);

    EXPECT_EQ(nl::netlinkScsiTransport, 18);
    EXPECT_EQ(nl::groupFcEvents, 4u);
    EXPECT_EQ(nl::scsiTransportMessage, 17u);
    EXPECT_EQ(nl::headerVersion, 1u);
    EXPECT_EQ(nl::headerMagic, 0xA1B2u);
    EXPECT_EQ(nl::transportFc, 1u);
    EXPECT_EQ(nl::fcAsyncEvent, 0x0100u);
    // Checks each named event code against its fixed value.
    const std::pair<uint32_t, uint32_t> codes[] = {
        {nl::code::lip, 1},           {nl::code::linkUp, 2},         {nl::code::linkDown, 3},
        {nl::code::lipReset, 4},      {nl::code::rscn, 5},           {nl::code::adapterChange, 0x103},
        {nl::code::portUnknown, 0x200}, {nl::code::portOffline, 0x201}, {nl::code::portOnline, 0x202},
        {nl::code::portFabric, 0x204}, {nl::code::linkUnknown, 0x500}, {nl::code::linkFpin, 0x501},
        {nl::code::linkFpinAck, 0x502}, {nl::code::vendorUnique, 0xffff},
    };
    for (const auto& [code, value] : codes) EXPECT_EQ(code, value);
}

// ---- crafted messages ----

Bytes joined(std::initializer_list<Bytes> parts) {
    // Appends the messages back to back, as several netlink messages can share one datagram.
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The defaults match what message() crafts when a field is left out, so a decoded default message
// equals event() with the same host, time and code. The mixed-datagram check shows that the
// default host is 1 and the default time 1700000000.
FcEvent event(uint16_t host, uint64_t seconds, uint32_t code, uint32_t data = 0, uint16_t dataLength = 4,
              uint64_t vendorId = 0) {
    return FcEvent{host, seconds, code, data, dataLength, vendorId};
}

TEST(FcDatagramTest, EventsOfSeveralCodesInOneDatagram) {
    // A vendor-unique event keeps its vendor id and a data length other than 4.
    Crafted vendor{.hostNumber = 7, .code = nl::code::vendorUnique, .data = 0xdeadbeef, .dataLength = 20,
                   .vendorId = 0x0100000000001077ULL};
    const Bytes datagram = joined({
        message({.hostNumber = 1, .seconds = 1700000001, .code = nl::code::lip}),
        message({.hostNumber = 1, .seconds = 1700000002, .code = nl::code::linkUp}),
        message({.hostNumber = 2, .seconds = 1700000003, .code = nl::code::linkDown}),
        message({.hostNumber = 65535, .seconds = 1700000004, .code = nl::code::rscn, .data = 0x00010203}),
        message(vendor),
    });
    // decodeFcDatagram returns the decoded events and one reason string for each dropped message.
    const auto decoded = nexa::linuxhost::decodeFcDatagram(datagram);
    EXPECT_THAT(decoded.dropped, ::testing::IsEmpty());
    EXPECT_EQ(decoded.events, (std::vector<FcEvent>{
                                  event(1, 1700000001, nl::code::lip),
                                  event(1, 1700000002, nl::code::linkUp),
                                  event(2, 1700000003, nl::code::linkDown),
                                  event(65535, 1700000004, nl::code::rscn, 0x00010203),
                                  event(7, 1700000000, nl::code::vendorUnique, 0xdeadbeef, 20, 0x0100000000001077ULL),
                              }));
    // The adapter name is "host" followed by the decimal host number, up to 65535.
    EXPECT_EQ(decoded.events[3].adapter(), "host65535");
}

TEST(FcDatagramTest, ShortForeignAndDisagreeingMessagesAreDroppedWithTheReason) {
    const Bytes good = message({});
    // Returns a copy of the good message with one field, of the given byte width, overwritten at
    // the given offset.
    auto with = [&](std::size_t offset, uint64_t value, std::size_t width) {
        Bytes bytes = good;
        put(bytes, offset, value, width);
        return bytes;
    };
    // p is where the SCSI transport header starts, after the netlink header. Going by the layout
    // test, p + 6 is its msglen and p + 26 the event's event_datalen.
    const std::size_t p = NLMSG_HDRLEN;
    struct Case {
        const char* label;
        Bytes bytes;
        const char* reason;
    };
    // Both lengths are checked against the bytes present: the netlink length at byte 0 and the
    // transport msglen at p + 6. Cutting the datagram or changing either length gives a "does not
    // agree" reason.
    const Case cases[] = {
        {"nothing", Bytes{}, "an empty datagram"},
        {"a few bytes", Bytes{1, 2, 3}, "netlink header is cut short"},
        {"cut inside the event", Bytes(good.begin(), good.begin() + 40), "does not agree with the 40 bytes"},
        {"a netlink length past the datagram", with(0, good.size() + 8, 4), "does not agree"},
        {"a netlink length below its header", with(0, 8, 4), "does not agree"},
        {"another netlink type", message({.nlmsgType = NLMSG_DONE}), "type 3 is not the SCSI transport's"},
        {"another version", message({.version = 2}), "version 2"},
        {"the generic transport", message({.transport = nl::transportGeneric}), "transport 0 is not FC"},
        {"a wrong magic", message({.magic = 0xB2A1}), "magic 0xb2a1"},
        {"a vendor message, not an event", message({.msgtype = 0x0001}), "message type 0x0001"},
        {"a header length above the payload", with(p + 6, good.size() - p + 8, 2), "does not agree"},
        {"a header length below the payload", with(p + 6, 40, 2), "does not agree"},
        {"a payload shorter than the header", [] {
             // Sets only the netlink length and type, so that the 4-byte payload cannot hold the
             // 8-byte transport header.
             Bytes b(NLMSG_HDRLEN + 4, 0);
             put(b, 0, b.size(), 4);
             put(b, 4, nl::scsiTransportMessage, 2);
             return b;
         }(), "shorter than the SCSI transport header"},
        {"a payload of only the header", [] {
             // The payload is exactly a valid 8-byte transport header with msglen 8. It passes
             // every header check, so the only fault left is that no FC event follows.
             Bytes b(NLMSG_HDRLEN + 8, 0);
             put(b, 0, b.size(), 4);
             put(b, 4, nl::scsiTransportMessage, 2);
             put(b, p + 0, nl::headerVersion, 1);
             put(b, p + 1, nl::transportFc, 1);
             put(b, p + 2, nl::headerMagic, 2);
             put(b, p + 4, nl::fcAsyncEvent, 2);
             put(b, p + 6, 8, 2);
             return b;
         }(), "shorter than an FC event"},
        {"a data length past the message", with(p + 26, 13, 2), "data length 13 overruns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each bad case yields no event and exactly one reason.
        const auto decoded = nexa::linuxhost::decodeFcDatagram(c.bytes);
        EXPECT_THAT(decoded.events, ::testing::IsEmpty());
        ASSERT_EQ(decoded.dropped.size(), 1u);
        EXPECT_THAT(decoded.dropped[0], HasSubstr(c.reason));
    }

    // A bad message between good ones costs only itself.
    const auto mixed = nexa::linuxhost::decodeFcDatagram(
        joined({message({.code = nl::code::lip}), message({.version = 9}), message({.code = nl::code::rscn})}));
    // The version-9 message is skipped, and the messages on both sides of it still decode.
    EXPECT_EQ(mixed.events, (std::vector<FcEvent>{event(1, 1700000000, nl::code::lip),
                                                  event(1, 1700000000, nl::code::rscn)}));
    EXPECT_EQ(mixed.dropped.size(), 1u);
}

TEST(FcEventTextTest, EachCodeHasItsWordsAndSeverity) {
    struct Case {
        FcEvent event;
        const char* message;
        uint32_t severity;
    };
    const Case cases[] = {
        {event(1, 0, nl::code::lip), "LIP", 2},
        {event(1, 0, nl::code::linkUp), "link up", 1},
        {event(1, 0, nl::code::linkDown), "link down", 2},
        {event(1, 0, nl::code::rscn, 0x00010203), "RSCN, data 0x00010203", 3},
        {event(1, 0, nl::code::portOnline), "port online", 1},
        {event(1, 0, nl::code::linkFpin, 0x0f000000, 300), "FPIN received, data 0x0f000000", 2},
        {event(1, 0, 0x7777, 5), "event code 0x00007777, data 0x00000005", 2},
        {event(1, 0, nl::code::vendorUnique, 1, 65535, 0xffffffffffffffffULL),
         "vendor event 0xffffffffffffffff, 65535 bytes", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A code with no words of its own, such as 0x7777, falls back to its code and data in hex;
        // RSCN and FPIN add their data, and a vendor event gives its id and length.
        const std::string text = nexa::linuxhost::fcEventMessage(c.event);
        EXPECT_EQ(text, c.message);
        // The longest text, the vendor event with the largest id and length, must still fit the 47
        // bytes.
        EXPECT_LE(text.size(), 47u) << "the event record keeps 47 bytes";
        // The severity depends on the code alone.
        EXPECT_EQ(nexa::linuxhost::fcEventSeverity(c.event.code), c.severity);
    }
}

// ---- the history ----

TEST(AdapterEventHistoryTest, KeepsTheLatestEventsOfEachAdapter) {
    // Keeps at most 3 events per adapter.
    AdapterEventHistory history(3);
    // Codes 1 to 5 are recorded, and the history's eventId takes the event code, so only ids 3, 4
    // and 5 remain.
    for (uint32_t i = 1; i <= 5; ++i) history.record(event(1, 1700000000 + i, i));
    history.record(event(2, 1700000100, nl::code::linkDown));
    const auto first = history.eventsOf("host1");
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].eventId, 3u) << "the oldest go first";
    EXPECT_EQ(first[2].eventId, 5u);
    EXPECT_EQ(first[2].time, 1700000005u);
    // Code 5 is RSCN; with data 0 the text has no data part, unlike the "RSCN, data ..." text when
    // data is set.
    EXPECT_EQ(first[2].message, "RSCN");
    EXPECT_EQ(first[2].severity, 3u);
    ASSERT_EQ(history.eventsOf("host2").size(), 1u);
    EXPECT_EQ(history.eventsOf("host2")[0].message, "link down");
    EXPECT_TRUE(history.eventsOf("host3").empty());
}

TEST(AdapterEventHistoryTest, AFloodOverManyAdaptersStaysWithinTheBound) {
    // Two events per adapter, then a flood of maxAdapters + 50 distinct hosts.
    AdapterEventHistory history(2);
    // host0 is recorded once before all the others, so it is the adapter quiet longest when room
    // runs out.
    history.record(event(0, 1, nl::code::lip));
    for (uint16_t host = 1; host <= AdapterEventHistory::maxAdapters + 50; ++host)
        for (uint32_t i = 0; i < 4; ++i) history.record(event(host, i, nl::code::linkUp));
    // The adapter count stays capped, with the quietest adapters evicted to make room.
    EXPECT_EQ(history.adapters(), AdapterEventHistory::maxAdapters);
    EXPECT_TRUE(history.eventsOf("host0").empty()) << "the adapter quiet longest goes first";
    EXPECT_EQ(history.eventsOf("host306").size(), 2u);
}

TEST(AdapterEventHistoryTest, TheBoundSettingIsADecimalWithinItsRange) {
    // Unset or empty gives the default 1000 with no reason. Plain decimal digits from 1 to 1000000
    // are accepted. Zero, one past the top, signs, spaces, trailing text, hex and overflow fall
    // back to 1000 with a reason.
    const std::pair<const char*, std::size_t> cases[] = {
        {nullptr, 1000}, {"", 1000},        {"1", 1},        {"50", 50},     {"1000000", 1000000},
        {"0", 1000},     {"1000001", 1000}, {"-5", 1000},    {"+5", 1000},   {" 5", 1000},
        {"5x", 1000},    {"0x10", 1000},    {"99999999999999999999999", 1000},
    };
    for (const auto& [setting, bound] : cases) {
        SCOPED_TRACE(setting != nullptr ? setting : "(unset)");
        std::string why;
        EXPECT_EQ(nexa::linuxhost::historyBound(setting, &why), bound);
        // A refusal is a nonempty setting that came back as the default, and why must be filled
        // just then. No case sets "1000" itself, so the default always marks a refusal here.
        const bool refused = setting != nullptr && *setting != '\0' && bound == 1000;
        EXPECT_EQ(why.empty(), !refused);
    }
}

// ---- the reader over a socket pair ----

// Collects what the reader hands on; a test can hold the sink to play a
// slow receiver.
class Receiver {
public:
    // Blocks the caller, the reader's hand-on thread, while held; each added event wakes waitFor.
    void operator()(const FcEvent& e) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !held_; });
        events_.push_back(e);
        changed_.notify_all();
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        // Wakes a hand-on call blocked inside operator().
        changed_.notify_all();
    }
    // Waits up to kPatience and returns whatever has arrived, so a short list shows as a mismatch
    // instead of a hang.
    std::vector<FcEvent> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<FcEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::vector<FcEvent> events_;
};

class FcEventInputTest : public ::testing::Test {
protected:
    // A datagram socket pair stands in for netlink. pair[0] goes to FcEventInput::over, and the
    // test never closes it; writer_ keeps pair[1] for send(). The lambda lets the callback reach
    // the fixture's own receiver.
    void start(FcEventInput::Options options) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
        writer_ = pair[1];
        input_ = FcEventInput::over(pair[0], options, history, [this](const FcEvent& e) { receiver(e); });
        ASSERT_NE(input_, nullptr);
    }
    void TearDown() override {
        // Destroys the input, joining its threads, before its writer end is closed.
        input_.reset();
        if (writer_ >= 0) ::close(writer_);
    }
    void send(const Bytes& datagram) {
        // A datagram socket sends a datagram whole or not at all, so the full size must be
        // accepted.
        ASSERT_EQ(::send(writer_, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
    }
    // Waits until the log holds `count` lines at LOG_ERR.
    std::vector<std::string> errorsAfter(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (logs.texts(LOG_ERR).size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return logs.texts(LOG_ERR);
    }
    bool historyHas(const std::string& adapter, std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (history.eventsOf(adapter).size() < count) {
            // Returns false on timeout, so the caller's ASSERT_TRUE fails instead of waiting
            // forever.
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    nexa::LogCapture logs;
    // At most 1000 events per adapter, which the slow-receiver test relies on.
    AdapterEventHistory history{1000};
    Receiver receiver;
    std::unique_ptr<FcEventInput> input_;
    // Stays -1 until start() runs, so TearDown closes only a real descriptor.
    int writer_ = -1;
};

TEST_F(FcEventInputTest, ValidEventsReachTheHistoryAndTheReceiverAndBadOnesOneLogLineEach) {
    // kernelOnly is off, since the peer on a socket pair is never the kernel.
    start({.kernelOnly = false});
    send(message({.hostNumber = 3, .seconds = 1700000001, .code = nl::code::linkDown}));
    // Two messages in one datagram come out as two events, in order.
    send(joined({message({.hostNumber = 3, .seconds = 1700000002, .code = nl::code::lip}),
                 message({.hostNumber = 4, .seconds = 1700000003, .code = nl::code::rscn, .data = 0x10203})}));
    send(Bytes{1, 2, 3, 4, 5});
    send(message({.transport = nl::transportGeneric}));
    Bytes wrongLength = message({});
    // Sets the transport msglen to 56, which does not agree with the message's real length.
    put(wrongLength, NLMSG_HDRLEN + 6, 56, 2);
    send(wrongLength);
    send(Bytes(20000, 0));  // longer than any FC event: cut by the read
    send(message({.hostNumber = 3, .seconds = 1700000004, .code = nl::code::linkUp}));

    // The four good events arrive in send order, and each bad datagram between them costs only
    // itself.
    EXPECT_EQ(receiver.waitFor(4), (std::vector<FcEvent>{event(3, 1700000001, nl::code::linkDown),
                                                        event(3, 1700000002, nl::code::lip),
                                                        event(4, 1700000003, nl::code::rscn, 0x10203),
                                                        event(3, 1700000004, nl::code::linkUp)}));
    const auto host3 = history.eventsOf("host3");
    // host3 keeps all three of its events, oldest first.
    ASSERT_EQ(host3.size(), 3u);
    EXPECT_EQ(host3[0].message, "link down");
    EXPECT_EQ(host3[2].eventId, nl::code::linkUp);
    ASSERT_EQ(history.eventsOf("host4").size(), 1u);
    EXPECT_EQ(history.eventsOf("host4")[0].message, "RSCN, data 0x00010203");

    // Each of the four bad datagrams logs one line, in send order. The last is the reader's own
    // note on a datagram cut by the read, not a decode reason.
    const auto errors = errorsAfter(4);
    ASSERT_EQ(errors.size(), 4u);
    const std::string prefix = "FC transport event dropped : ";
    EXPECT_THAT(errors[0], HasSubstr(prefix + "a netlink header is cut short"));
    EXPECT_THAT(errors[1], HasSubstr(prefix + "transport 0 is not FC"));
    EXPECT_THAT(errors[2], HasSubstr(prefix + "its length 56 does not agree"));
    EXPECT_EQ(errors[3], prefix + "a datagram was longer than the reader's buffer");
}

TEST_F(FcEventInputTest, OnlyTheKernelIsBelievedOnANetlinkSocket) {
    // With kernelOnly on, a datagram from anything but the kernel is refused, and a socket pair
    // peer never counts as the kernel.
    start({.kernelOnly = true});
    send(message({.hostNumber = 3, .code = nl::code::linkDown}));
    const auto errors = errorsAfter(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "FC transport event dropped : a datagram came from a process, not from the kernel");
    EXPECT_TRUE(history.eventsOf("host3").empty());
    EXPECT_TRUE(receiver.events().empty());
}

TEST_F(FcEventInputTest, AProcessSendingOnARealNetlinkSocketIsNotBelieved) {
    // On a netlink socket any process may send to the reader's port; only
    // the sender's port id 0 tells the kernel from it.
    nexa::UniqueFd reader(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK));
    // NETLINK_USERSOCK lets two user sockets exchange messages; the test is skipped where netlink
    // sockets cannot be made.
    nexa::UniqueFd sender(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK));
    if (!reader || !sender) GTEST_SKIP() << "no netlink sockets here: " << std::strerror(errno);
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    // Binding with nl_pid 0 lets the kernel assign a port, which getsockname reads back; it is
    // nonzero, unlike the kernel's 0.
    ASSERT_EQ(::bind(reader.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self), 0);
    socklen_t length = sizeof self;
    ASSERT_EQ(::getsockname(reader.get(), reinterpret_cast<sockaddr*>(&self), &length), 0);
    ASSERT_NE(self.nl_pid, 0u);
    // release hands the descriptor to the input, so the UniqueFd no longer closes it.
    input_ = FcEventInput::over(reader.release(), {.kernelOnly = true}, history,
                                [this](const FcEvent& e) { receiver(e); });
    ASSERT_NE(input_, nullptr);

    const Bytes datagram = message({.hostNumber = 3, .code = nl::code::linkDown});
    // The sender's own port is also nonzero, so the reader must refuse the datagram.
    ASSERT_EQ(::sendto(sender.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&self),
                       sizeof self),
              static_cast<ssize_t>(datagram.size()));
    const auto errors = errorsAfter(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "FC transport event dropped : a datagram came from a process, not from the kernel");
    EXPECT_TRUE(history.eventsOf("host3").empty());
    EXPECT_TRUE(receiver.events().empty());
}

TEST_F(FcEventInputTest, AFloodOfBadMessagesLogsOnlyABurst) {
    // logBurst 3 caps how many error lines a run of bad messages may log.
    start({.kernelOnly = false, .logBurst = 3});
    // 200 messages with magic 0, each of them refused.
    for (int i = 0; i < 200; ++i) send(message({.magic = 0}));
    send(message({.hostNumber = 9, .code = nl::code::linkUp}));
    ASSERT_EQ(receiver.waitFor(1).size(), 1u);  // every bad message before it was read
    // The 200 refusals produce only the burst of 3 log lines.
    EXPECT_EQ(logs.texts(LOG_ERR).size(), 3u);
}

// The receiver stands for the indication provider, which waits while a
// subscriber takes its time: the socket is still read and the history kept,
// and only a bounded number of events wait for it.
TEST_F(FcEventInputTest, ASlowReceiverNeitherBlocksTheReaderNorGrowsTheQueue) {
    // queueBound 8 caps how many events may wait for the receiver.
    start({.kernelOnly = false, .queueBound = 8});
    // Held before the first send: the hand-on thread takes the first event and then blocks inside
    // the receiver.
    receiver.hold();
    send(message({.hostNumber = 1, .seconds = 0, .code = nl::code::lip}));
    ASSERT_TRUE(historyHas("host1", 1));
    constexpr uint64_t kFlood = 3000;
    // 3000 more events arrive while the receiver is blocked; the socket must still be read.
    for (uint64_t i = 1; i <= kFlood; ++i) send(message({.hostNumber = 1, .seconds = i, .code = nl::code::linkUp}));
    // Reaching 1000 in the history while the receiver is blocked shows that the reader kept
    // reading.
    ASSERT_TRUE(historyHas("host1", 1000)) << "the reader waited for the receiver";
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Waits for the flood's last event, time 3000, to reach the history.
    while (history.eventsOf("host1").back().time != kFlood && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto kept = history.eventsOf("host1");
    ASSERT_EQ(kept.size(), 1000u);
    // The bound of 1000 keeps times 2001 to 3000; the earlier events, and the first one at time 0,
    // are evicted.
    EXPECT_EQ(kept.front().time, kFlood - 999);
    EXPECT_EQ(kept.back().time, kFlood);

    receiver.release();
    // The one taken before holding, then at most the queue's bound: the newest.
    const auto got = receiver.waitFor(9);
    // Gives any events beyond nine time to arrive, so the bound check below would see them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto all = receiver.events();
    EXPECT_LE(all.size(), 9u);
    ASSERT_FALSE(got.empty());
    // The oldest waiting events are the ones dropped, so the newest, time 3000, still arrives
    // last.
    EXPECT_EQ(all.back().time, kFlood);
    EXPECT_THAT(logs.texts(LOG_ERR),
                ::testing::Contains(HasSubstr("the receivers are behind; the oldest waiting event was dropped")));
}

TEST_F(FcEventInputTest, StoppingWhileTheReceiverIsHeldReturnsAtOnce) {
    start({.kernelOnly = false});
    receiver.hold();
    send(message({.hostNumber = 1, .code = nl::code::lip}));
    send(message({.hostNumber = 1, .code = nl::code::linkUp}));
    // Both events are in the history while the first is held inside the receiver.
    ASSERT_TRUE(historyHas("host1", 2));
    input_->stop();  // the hand-on thread is inside the receiver
    // Releasing after stop lets the blocked call return, so the join below can finish.
    receiver.release();
    input_.reset();  // joins both threads
    // Only the event already inside the receiver at stop may land; the second must not be handed
    // on.
    EXPECT_LE(receiver.events().size(), 1u) << "events were handed on after stop";
}

}  // namespace
