// "GetAdapterEvents": the event texts of an FC or FCoE adapter, the start
// time filter, and the refusals that send return value 2.

#include <string>
#include <vector>

#include "tests/service/ServiceFixture.h"

namespace {

namespace nb = nexa::broker;
namespace sim = nexa::sim;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// 2024-06-03 07:33:20, 08:33:20 and 10:33:20 UTC.
constexpr uint64_t t1 = 1717400000, t2 = 1717403600, t3 = 1717410800;
// A text is the event's time, its code as four hex digits, its severity and its message: code 18
// becomes 0x0012 with severity 3.
const std::string text1 = "2024-06-03 07:33:20 event 0x0004 severity 1: Link up";
const std::string text2 = "2024-06-03 08:33:20 event 0x0012 severity 3: RSCN received";
const std::string text3 = "2024-06-03 10:33:20 event 0x0005 severity 2: Link down";

class AdapterEvents : public nexa::test::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        sim::HostBuilder b = newHost();
        // event takes the time, code, message and severity, in that order.
        b.fcAdapter("hyhba1").event(t1, 4, "Link up", 1).event(t2, 18, "RSCN received", 3).event(t3, 5, "Link down", 2);
        b.fcoeAdapter("hyhba3").event(t2, 33, "FCF discovered", 1);
        b.fcAdapter("hyhba4");
        b.adapter("hyhba0", HostCtl::Storage::AdapterType::sas);
        // Claims the FC type code without being an FC interface.
        b.adapter("hyhba9", HostCtl::Storage::AdapterType::fibreChannel);
        install(b);
    }

    // Every call sends the signature with both arguments as strings.
    nb::Result events(const std::string& adapter, const std::string& startTime) {
        return call("GetAdapterEvents", {{"Signature", signature()},
                                         {"AdapterName", nb::Value::string(adapter)},
                                         {"StartTime", nb::Value::string(startTime)}});
    }
};

struct FilterCase {
    const char* name;
    std::string adapter;
    std::string startTime;
    std::vector<std::string> expected;
};

// An event passes only when its text, cut to the start time's length, compares greater than the
// start time; an equal prefix fails, so "…08" drops text2, and an empty start time keeps every
// event.
TEST_F(AdapterEvents, StartTimeKeepsTheEventsThatBeginAfterIt) {
    const FilterCase cases[] = {
        {"empty start time", "hyhba1", "", {text1, text2, text3}},
        {"equal to an event's beginning", "hyhba1", "2024-06-03 08:33:20", {text3}},
        {"a shorter prefix", "hyhba1", "2024-06-03 08", {text3}},
        {"only the last passes", "hyhba1", "2024-06-03 09:00:00", {text3}},
        {"before every event", "hyhba1", "2024-01-01 00:00:00", {text1, text2, text3}},
        {"after every event", "hyhba1", "2025-01-01 00:00:00", {}},
        // Longer than the texts: compared no further than each text reaches.
        {"longer than the texts", "hyhba1", text3 + std::string(200, 'z'), {}},
        {"the whole text of an event", "hyhba1", text2, {text3}},
        {"no events", "hyhba4", "", {}},
        {"an FCoE adapter", "hyhba3", "", {"2024-06-03 08:33:20 event 0x0021 severity 1: FCF discovered"}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Logs are cleared per case so the debug line checked below is this call's.
        logs.clear();
        const nb::Result result = events(c.adapter, c.startTime);
        ASSERT_TRUE(result.ok()) << result.message;
        EXPECT_THAT(result, nexa::test::ReturnsUint8(0));
        // Exactly the passing texts, no unset elements after them.
        EXPECT_EQ(outTexts(result, "AdapterEvents"), c.expected);
        // The debug line echoes both arguments as they were given.
        EXPECT_TRUE(logs.contains(LOG_DEBUG, "AdapterName \"" + c.adapter + "\", StartTime \"" + c.startTime + "\""));
    }
}

TEST_F(AdapterEvents, EveryEventIsLoggedWhetherItPassesOrNot) {
    // This start time drops text1 and text2, yet all three are logged.
    const nb::Result result = events("hyhba1", "2024-06-03 09:00:00");
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_Service : Getting adapter events."));
    // Exactly once each: an event must not be logged twice.
    for (const std::string& text : {text1, text2, text3}) EXPECT_EQ(logs.count(LOG_DEBUG, "event: " + text), 1u);
}

struct RefusalCase {
    const char* name;
    std::string adapter;
    int rc;
    std::string message;
    std::string errorLine;
};

// Name matching is case-sensitive, so HYHBA1 is unknown; hyhba9 is refused because the check goes
// by the FC interface, not the type code.
TEST_F(AdapterEvents, RefusedAdaptersGetReturnValueTwoBeforeTheError) {
    const RefusalCase cases[] = {
        {"unknown adapter name", "hyhba7", CMPI_RC_ERR_FAILED, "Invalid adapter name.", "Invalid adapter name hyhba7"},
        {"name of another case", "HYHBA1", CMPI_RC_ERR_FAILED, "Invalid adapter name.", "Invalid adapter name HYHBA1"},
        {"an adapter of another kind", "hyhba0", CMPI_RC_ERR_NOT_SUPPORTED, "Unsupported adapter.",
         "Unsupported adapter: hyhba0"},
        {"FC type code on no FC interface", "hyhba9", CMPI_RC_ERR_NOT_SUPPORTED, "Unsupported adapter.",
         "Unsupported adapter: hyhba9"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const nb::Result result = events(c.adapter, "");
        EXPECT_EQ(result.rc, c.rc);
        EXPECT_EQ(result.message, c.message);
        EXPECT_THAT(result, nexa::test::ReturnsUint8(2));
        // A refusal returns no output arguments and one error line.
        EXPECT_THAT(result.outArgs, IsEmpty());
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(c.errorLine));
    }
}

// A missing and a null argument each give their own first line, which the wrapper's line then
// repeats after "Exception occured : ".
TEST_F(AdapterEvents, MissingOrNullArgumentsAreInvalidArguments) {
    struct Case {
        const char* name;
        nb::NamedValues in;
        std::string firstLine;
    };
    const Case cases[] = {
        {"AdapterName missing", {{"Signature", signature()}, {"StartTime", nb::Value::string("")}},
         "AdapterName not found"},
        {"StartTime missing", {{"Signature", signature()}, {"AdapterName", nb::Value::string("hyhba1")}},
         "StartTime not found"},
        {"AdapterName null",
         {{"Signature", signature()}, {"AdapterName", nb::Value::null(nb::CimType::String)},
          {"StartTime", nb::Value::string("")}},
         "AdapterName is null value"},
        {"StartTime null",
         {{"Signature", signature()}, {"AdapterName", nb::Value::string("hyhba1")},
          {"StartTime", nb::Value::null(nb::CimType::String)}},
         "StartTime is null value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const nb::Result result = call("GetAdapterEvents", c.in);
        EXPECT_EQ(result.rc, CMPI_RC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(result.message, "Invalid arguments.");
        EXPECT_THAT(result.data, IsEmpty());
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre(c.firstLine, "Exception occured : " + c.firstLine));
    }
}

TEST_F(AdapterEvents, HostFailureReachesTheWrapperAndReleasesEverything) {
    // The fault makes GetEventText throw for hyhba1 only.
    nexa::faults::faults().throwOn("GetEventText", "event log unreadable", "hyhba1");
    const nb::Result result = events("hyhba1", "");
    EXPECT_EQ(result.rc, CMPI_RC_ERR_FAILED);
    // The thrown text arrives as a plain failure: neither the broker check's message nor the
    // invalid argument one, and no output arguments.
    EXPECT_THAT(result.message, ::testing::Not(HasSubstr("broker check")));
    EXPECT_THAT(result.outArgs, IsEmpty());
    EXPECT_NE(result.message, "Invalid arguments.");
}

}  // namespace
