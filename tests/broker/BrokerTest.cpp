/*
 * Tests the embedded broker from both sides. It checks the text forms of object paths and CIM
 * datetimes. It sends client requests through the RawBrokerTest fixture's `broker`, which loads
 * the raw providers, and checks that every rule a provider breaks becomes a failed request with a
 * message naming that rule. The requests cover instance, association and method operations,
 * indications, cleanup and the CMPI function tables. Several tests use `runAsProvider` to call the
 * tables from inside a provider call, with the broker, context and result a provider would be
 * handed. Every test gets its own fixture, but providers stay loaded until `cleanup` or the
 * fixture ends.
 */
#include "RawFixture.h"

#include "broker/Broker.h"
#include "platform/cmpi/NexaCmpi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace nexa::broker::testing {
namespace {

using ::testing::HasSubstr;

// Returns the Name key of each instance, in the order the broker returned them, so a whole
// enumeration can be compared as one list; every instance path must carry a Name key.
std::vector<std::string> names(const std::vector<Instance>& instances) {
    std::vector<std::string> out;
    for (const auto& i : instances) out.push_back(i.path.key("Name")->asString());
    return out;
}

// ---- plain values ------------------------------------------------------------------

TEST(ObjectPathText, ParsesWhatClientsWrite) {
    // One text covers escaped quotes and backslashes, an unquoted number, a leading minus and
    // TRUE. The checks below show that an unquoted non-negative number becomes Uint64, a negative
    // one Sint64, and that key lookup ignores letter case ("name" finds Name).
    const ObjectPath p = ObjectPath::parse(R"(root/cimv2:NEXA_X.Name="a \"q\" \\ b",Slot=12,Neg=-3,On=TRUE)");
    EXPECT_EQ(p.nameSpace, "root/cimv2");
    EXPECT_EQ(p.className, "NEXA_X");
    EXPECT_EQ(*p.key("name"), Value::string(R"(a "q" \ b)"));
    EXPECT_EQ(*p.key("Slot"), Value::unsignedInt(CimType::Uint64, 12));
    EXPECT_EQ(*p.key("Neg"), Value::signedInt(CimType::Sint64, -3));
    EXPECT_EQ(*p.key("On"), Value::boolean(true));
    // Printing and parsing again must give an equal path, so toString must escape exactly what
    // parse unescapes.
    EXPECT_EQ(ObjectPath::parse(p.toString()), p);
    // A bare class name is a valid path with no keys at all.
    EXPECT_TRUE(ObjectPath::parse("NEXA_X").keys.empty());
}

TEST(ObjectPathText, RefusesMalformedText) {
    // Each text must throw invalid_argument: empty text, a namespace with no class, a dot with no
    // key, a key with no value, an unclosed quote, an unquoted word, a semicolon between keys and
    // a space in the class name.
    for (const char* text : {"", "root/cimv2:", "NEXA_X.", "NEXA_X.Name", "NEXA_X.Name=\"open",
                             "NEXA_X.Name=bare", "NEXA_X.A=1;B=2", "NEXA X"}) {
        // Labels any failure with the text being parsed, since the loop body is shared.
        SCOPED_TRACE(text);
        EXPECT_THROW(ObjectPath::parse(text), std::invalid_argument);
    }
}

TEST(DateTimeText, RoundTripsPointsAndIntervals) {
    // One point in time with a sub-second part and one interval; both must survive toCimText then
    // fromCimText unchanged, including the interval flag.
    for (const DateTime dt : {DateTime{1700000000ULL * 1000000 + 42, false}, DateTime{90061000001ULL, true}}) {
        const auto back = DateTime::fromCimText(dt.toCimText());
        // An empty result means the printed text was refused; the message shows that text.
        ASSERT_TRUE(back) << dt.toCimText();
        EXPECT_EQ(*back, dt);
    }
    // A default DateTime is the epoch as a point, printed with zero micros and a zero offset.
    EXPECT_EQ(DateTime().toCimText(), "19700101000000.000000+000");
    // The text reads one o'clock with a +060 minute offset; taking the offset away gives midnight
    // UTC, so the parsed micros are zero.
    EXPECT_EQ(DateTime::fromCimText("19700101010000.000000+060")->micros, 0u);
}

// ---- requests through the real loading path ---------------------------------------------

TEST_F(RawBrokerTest, EnumeratesAndGetsThroughTheLoadedLibrary) {
    // The path names no namespace, yet the returned paths carry root/cimv2, as checked below.
    const Result all = broker.enumerateInstances(ObjectPath::parse("NEXA_RawElement"));
    ASSERT_TRUE(all.ok()) << all.message;
    // The provider's own order, alpha before beta, reaches the client unchanged.
    EXPECT_EQ(names(all.instances), (std::vector<std::string>{"alpha", "beta"}));
    const Instance& alpha = all.instances.front();
    EXPECT_EQ(alpha.path.nameSpace, "root/cimv2");
    // The key comes back as Uint32, its declared type, unlike the Uint64 that parse gives an
    // unquoted number.
    EXPECT_EQ(*alpha.path.key("Slot"), Value::unsignedInt(CimType::Uint32, 1));
    EXPECT_EQ(*alpha.property("Status"), Value::unsignedInt(CimType::Uint16, 2));
    EXPECT_EQ(*alpha.property("Tags"),
              Value::array(CimType::String, {Value::string("raw"), Value::string("alpha")}));
    // DateTime counts microseconds, so the whole seconds are multiplied by one million.
    const DateTime stamp{1700000000ULL * 1000000, false};
    EXPECT_EQ(alpha.property("Stamp")->asDateTime(), stamp);

    const Result paths = broker.enumerateInstanceNames(ObjectPath::parse("NEXA_RawElement"));
    ASSERT_TRUE(paths.ok()) << paths.message;
    ASSERT_EQ(paths.paths.size(), 2u);
    // The names-only enumeration must give the same first path as the full enumeration.
    EXPECT_TRUE(paths.paths[0].sameAs(alpha.path));

    const Result one = broker.getInstance(rawElement("beta", 2));
    ASSERT_TRUE(one.ok()) << one.message;
    EXPECT_EQ(names(one.instances), std::vector<std::string>{"beta"});
}

// Every successful load above also proves the preset rc: the raw factories
// refuse to load unless they find {CMPI_RC_OK, NULL}.
TEST_F(RawBrokerTest, ReportsFactoriesThatFailAndClassesWithoutProvider) {
    // One failure to load: the class asked for, the rc expected and a part of the message.
    struct Case {
        const char* className;
        int rc;
        const char* message;
    };
    // A factory that returns NULL, a factory that fails, a class with no Instance provider and a
    // class the schema does not know; each has its own rc.
    for (const Case& c : {Case{"NEXA_RawNullFactory", CMPI_RC_ERR_FAILED, "returned NULL"},
                          Case{"NEXA_RawFailingFactory", CMPI_RC_ERR_FAILED, "raw factory refuses"},
                          Case{"NEXA_RawOrphan", CMPI_RC_ERR_NOT_SUPPORTED, "no Instance provider"},
                          Case{"NEXA_NoSuchClass", CMPI_RC_ERR_INVALID_CLASS, "unknown class"}}) {
        SCOPED_TRACE(c.className);
        const Result r = broker.enumerateInstances(ObjectPath::parse(c.className));
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_THAT(r.message, HasSubstr(c.message));
        // A failed load must not leave a provider registered, so the next request tries the load
        // again.
        EXPECT_FALSE(broker.isLoaded(c.className, MIKind::Instance));
    }
}

// A provider receives the namespace as a C string: one a client could not
// name (empty once cut at a NUL, or with control characters) is refused
// before any provider sees it.
TEST_F(RawBrokerTest, RefusesNamespacesNoProviderCouldReceive) {
    // The length 5 keeps the leading NUL, so a provider would see an empty C string; the second
    // namespace holds a newline.
    for (const std::string& nameSpace : {std::string("\0root", 5), std::string("root\ncimv2")}) {
        ObjectPath path = ObjectPath::parse("NEXA_RawElement");
        path.nameSpace = nameSpace;
        const Result r = broker.enumerateInstances(path);
        EXPECT_EQ(r.rc, CMPI_RC_ERR_INVALID_NAMESPACE);
        // Nothing was loaded, so the refusal came before any provider was reached.
        EXPECT_FALSE(broker.isLoaded("NEXA_RawElement", MIKind::Instance));
    }
}

// Same fixture, but the broker serves only the namespaces listed in its options.
class ServedNamespacesBrokerTest : public RawBrokerTest {
protected:
    // The designated initializer sets only the namespace list; every other option keeps its
    // default.
    ServedNamespacesBrokerTest() : RawBrokerTest(BrokerOptions{.namespaces = {"root/cimv2"}}) {}
};

// As a broker refuses a namespace it does not have; letter case does not count.
TEST_F(ServedNamespacesBrokerTest, RefusesNamespacesItDoesNotServe) {
    // A namespace the broker was not told to serve.
    ObjectPath path = ObjectPath::parse("root/other:NEXA_RawElement");
    const Result refused = broker.enumerateInstanceNames(path);
    EXPECT_EQ(refused.rc, CMPI_RC_ERR_INVALID_NAMESPACE);
    // The refused namespace appears in the message exactly as the client wrote it.
    EXPECT_EQ(refused.message, "invalid namespace \"root/other\"");
    EXPECT_FALSE(broker.isLoaded("NEXA_RawElement", MIKind::Instance));
    // Differs from the served namespace only in letter case, so the request must succeed.
    path.nameSpace = "ROOT/CIMV2";
    const Result served = broker.enumerateInstanceNames(path);
    EXPECT_TRUE(served.ok()) << served.message;
}

// Each name below makes the raw provider break one rule for that element. The broker turns every
// case into CMPI_RC_ERR_FAILED with a message naming the rule, covering property names and types,
// the order of returnDone, keys, wrong answer kinds, exceptions and releasing passed-in objects.
TEST_F(RawBrokerTest, FailsRequestsWhoseProviderBreaksTheRules) {
    struct Case {
        const char* name;
        const char* message;
    };
    for (const Case& c :
         {Case{"bogus", "broker check: NEXA_RawElement.Bogus is not a declared property"},
          Case{"wrongtype", "NEXA_RawElement.Status is string, declared uint16"},
          Case{"scalartags", "NEXA_RawElement.Tags is string, declared string[]"},
          Case{"badkey", "NEXA_RawElement.Slot is uint64, declared uint32"},
          Case{"nodone", "ended without returnDone"},
          Case{"twice", "returnDone called twice"},
          Case{"after", "returnInstance after returnDone"},
          Case{"charselement", "element of a string array set as CMPI_chars"},
          Case{"nokeylist", "drops its key Name"},
          Case{"refdata", "returnData of a CMPI_ref"},
          Case{"arraytype", "newArray takes the element type, not an array type"},
          Case{"otherclass", "getInstance NEXA_RawElement answered an instance of NEXA_RawMirror"},
          Case{"nonkeypath", "NEXA_RawElement.Description is not a key but is on an object path"},
          Case{"throws", "a C++ exception left the provider: thrown at the broker"},
          Case{"releasepassed", "a provider released an object the broker passed in"},
          Case{"nothing", "Too few objects delivered."}}) {
        SCOPED_TRACE(c.name);
        const Result r = broker.getInstance(rawElement(c.name));
        EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
        EXPECT_THAT(r.message, HasSubstr(c.message));
    }
    // The provider's own NOT_FOUND and message pass through unchanged, unlike the broker's check
    // failures.
    const Result missing = broker.getInstance(rawElement("missing"));
    EXPECT_EQ(missing.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_EQ(missing.message, "no element missing");
}

TEST_F(RawBrokerTest, HandsCharsBackAsString) {
    // The provider sets Description as CMPI_chars and reports in ObservedType the type it read
    // back: CMPI_string.
    const Result r = broker.getInstance(rawElement("chars"));
    ASSERT_TRUE(r.ok()) << r.message;
    const Instance& inst = r.instances.at(0);
    EXPECT_EQ(*inst.property("Description"), Value::string("set as chars"));
    EXPECT_EQ(*inst.property("ObservedType"), Value::unsignedInt(CimType::Uint16, CMPI_string));
}

// As in real brokers, the value of a CMPI_chars pair is the text itself: a
// provider that passes the address of a CMPIValue holding the pointer gets
// the pointer's bytes back, never its text.
TEST_F(RawBrokerTest, ReadsCharsValueAsTheTextPointer) {
    const Result r = broker.getInstance(rawElement("charsbyaddress"));
    ASSERT_TRUE(r.ok()) << r.message;
    const Value* description = r.instances.at(0).property("Description");
    ASSERT_NE(description, nullptr);
    // Only inequality is checked, because the bytes of a pointer differ from run to run.
    EXPECT_NE(*description, Value::string("set as chars"));
}

// The stricter broker does not turn the keys of a new instance's path into
// properties: the client sees them NULL although the path carries them.
TEST_F(RawBrokerTest, NewInstanceLeavesKeyPropertiesToTheProvider) {
    const Result r = broker.getInstance(rawElement("keysnotset"));
    ASSERT_TRUE(r.ok()) << r.message;
    const Instance& inst = r.instances.at(0);
    // No Name property at all, not a NULL one, while the path key below still holds the value.
    EXPECT_EQ(inst.property("Name"), nullptr);
    ASSERT_NE(inst.path.key("Name"), nullptr);
    EXPECT_EQ(*inst.path.key("Name"), Value::string("keysnotset"));
}

TEST_F(RawBrokerTest, EnumeratingABaseClassReachesTheProvidersOfItsSubclasses) {
    // Both the base class and the subclass itself reach the one provider that answers
    // NEXA_RawDisk.
    for (const char* cls : {"NEXA_RawDevice", "NEXA_RawDisk"}) {
        SCOPED_TRACE(cls);
        const Result r = broker.enumerateInstances(ObjectPath::parse(cls));
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.instances.size(), 1u);
        EXPECT_EQ(r.instances[0].path.className, "NEXA_RawDisk");
        // Each provider is handed a path that names its own class.
        EXPECT_EQ(*r.instances[0].property("SeenClass"), Value::string("NEXA_RawDisk"));
        const Result names = broker.enumerateInstanceNames(ObjectPath::parse(cls));
        ASSERT_TRUE(names.ok()) << names.message;
        EXPECT_EQ(names.paths.size(), 1u);
    }
    // NEXA_RawTape has no provider of its own to reach, so it is refused with NOT_SUPPORTED.
    const Result tape = broker.enumerateInstances(ObjectPath::parse("NEXA_RawTape"));
    EXPECT_EQ(tape.rc, CMPI_RC_ERR_NOT_SUPPORTED);
    EXPECT_THAT(tape.message, HasSubstr("no Instance provider for class NEXA_RawTape"));
}

TEST_F(RawBrokerTest, EnumerationReachesTheProviderOfASubclassAtAnyDepth) {
    // Every level of the chain, from the top class down, yields the one NEXA_RawChain4 instance
    // and a path naming that class.
    for (const char* cls : {"NEXA_RawChain1", "NEXA_RawChain2", "NEXA_RawChain3", "NEXA_RawChain4"}) {
        SCOPED_TRACE(cls);
        const Result r = broker.enumerateInstances(ObjectPath::parse(cls));
        ASSERT_TRUE(r.ok()) << r.message;
        ASSERT_EQ(r.instances.size(), 1u);
        EXPECT_EQ(r.instances[0].path.className, "NEXA_RawChain4");
        EXPECT_EQ(*r.instances[0].property("SeenClass"), Value::string("NEXA_RawChain4"));
        const Result names = broker.enumerateInstanceNames(ObjectPath::parse(cls));
        ASSERT_TRUE(names.ok()) << names.message;
        ASSERT_EQ(names.paths.size(), 1u);
        EXPECT_EQ(names.paths[0].className, "NEXA_RawChain4");
    }
}

TEST_F(RawBrokerTest, PropertyFilterKeepsListedPropertiesAndKeys) {
    // Only Description is listed; the keys Name and Slot must stay and every other property must
    // go.
    const std::vector<std::string> description{"Description"};
    const Result all = broker.enumerateInstances(ObjectPath::parse("NEXA_RawElement"), &description);
    ASSERT_TRUE(all.ok()) << all.message;
    for (const Instance& inst : all.instances) {
        EXPECT_TRUE(inst.property("Name") && inst.property("Slot") && inst.property("Description"));
        EXPECT_FALSE(inst.property("Status") || inst.property("Tags") || inst.property("Stamp"));
    }
    // Written in lower case, the name still keeps Status, so filter names ignore letter case.
    const std::vector<std::string> status{"status"};
    const Result one = broker.getInstance(rawElement("alpha", 1), &status);
    ASSERT_TRUE(one.ok()) << one.message;
    EXPECT_TRUE(one.instances.at(0).property("Status"));
    EXPECT_FALSE(one.instances.at(0).property("Description"));
}

TEST_F(RawBrokerTest, RoutesUpcallsToTheProviderOfTheOtherClass) {
    // The mirror provider calls back into the broker for NEXA_RawElement while it answers, which
    // loads that provider as a side effect.
    const Result mirrors = broker.enumerateInstances(ObjectPath::parse("NEXA_RawMirror"));
    ASSERT_TRUE(mirrors.ok()) << mirrors.message;
    EXPECT_EQ(names(mirrors.instances), (std::vector<std::string>{"alpha", "beta"}));
    // Source holds the path of the mirrored element as text, which is parsed back here.
    const ObjectPath source = ObjectPath::parse(mirrors.instances[0].property("Source")->asString());
    EXPECT_TRUE(source.sameAs(rawElement("alpha", 1))) << source.toString();
    EXPECT_TRUE(broker.isLoaded("NEXA_RawElement", MIKind::Instance));

    // A broken answer of the called provider fails the caller's request too.
    const Result broken = broker.getInstance(ObjectPath::parse("NEXA_RawMirror.Name=\"bogus\""));
    // The failure inside the upcall becomes the caller's rc and message.
    EXPECT_EQ(broken.rc, CMPI_RC_ERR_FAILED);
    EXPECT_THAT(broken.message, HasSubstr("Bogus is not a declared property"));
}

TEST_F(RawBrokerTest, AnswersAssociationOperations) {
    const ObjectPath alpha = rawElement("alpha", 1);
    // From alpha the one associated element is beta.
    const Result names = broker.associatorNames(alpha);
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_TRUE(names.paths[0].sameAs(rawElement("beta", 2)));

    // Restricted to the NEXA_RawLink association; the reference's Antecedent key points back at
    // alpha.
    const Result refs = broker.references(alpha, "NEXA_RawLink");
    ASSERT_TRUE(refs.ok()) << refs.message;
    ASSERT_EQ(refs.instances.size(), 1u);
    EXPECT_TRUE(refs.instances[0].path.key("Antecedent")->asReference().sameAs(alpha));

    const Result refNames = broker.referenceNames(alpha);
    ASSERT_TRUE(refNames.ok()) << refNames.message;
    EXPECT_TRUE(refNames.paths.at(0).key("Dependent")->asReference().sameAs(rawElement("beta", 2)));

    // A default filter leaves every field out; only assocClass is set, to a class that is not an
    // association.
    Broker::AssociationFilter notAnAssociation;
    notAnAssociation.assocClass = "NEXA_RawElement";
    const Result notAssoc = broker.associators(alpha, notAnAssociation);
    EXPECT_EQ(notAssoc.rc, CMPI_RC_ERR_INVALID_PARAMETER);
}

// Which source element the client names chooses the association
// provider's mistake.
TEST_F(RawBrokerTest, FailsAssociationRequestsWhoseProviderBreaksTheRules) {
    // Chooses which of the four association calls a case makes.
    enum class Op { Associators, AssociatorNames, References, ReferenceNames };
    struct Case {
        const char* source;
        Op op;
        const char* message;
    };
    const Case cases[] = {
        {"returnpath", Op::Associators, "returnObjectPath is not an answer to associators of NEXA_RawElement"},
        {"returninstance", Op::AssociatorNames,
         "returnInstance is not an answer to associatorNames of NEXA_RawElement"},
        {"nonamespace", Op::References, "NEXA_RawLink.Antecedent is a reference without a namespace"},
        {"nonamespace", Op::ReferenceNames, "NEXA_RawLink.Antecedent is a reference without a namespace"},
    };
    for (const Case& c : cases) {
        // The op is printed as its number, because the enum has no text form.
        SCOPED_TRACE(std::string(c.source) + " " + std::to_string(static_cast<int>(c.op)));
        const ObjectPath source = rawElement(c.source);
        Result r;
        switch (c.op) {
        case Op::Associators: r = broker.associators(source); break;
        case Op::AssociatorNames: r = broker.associatorNames(source); break;
        case Op::References: r = broker.references(source); break;
        case Op::ReferenceNames: r = broker.referenceNames(source); break;
        }
        EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
        // brokerCheckFailed marks a failure found by the broker's checks rather than one the
        // provider reported itself.
        EXPECT_TRUE(r.brokerCheckFailed);
        EXPECT_THAT(r.message, HasSubstr("broker check: "));
        EXPECT_THAT(r.message, HasSubstr(c.message));
    }
}

TEST_F(RawBrokerTest, AssociationFiltersTheClientLeftOutReachTheProviderAsNull) {
    // The provider writes the four filter arguments it received into Description: NULL for each
    // one left out, quoted text for each one given, in the order assocClass, resultClass, role,
    // resultRole.
    const ObjectPath source = rawElement("filters");
    const Result none = broker.associators(source);
    ASSERT_TRUE(none.ok()) << none.message;
    ASSERT_EQ(none.instances.size(), 1u);
    EXPECT_EQ(*none.instances[0].property("Description"), Value::string("NULL,NULL,NULL,NULL"));

    Broker::AssociationFilter all;
    all.assocClass = "NEXA_RawLink";
    all.resultClass = "NEXA_RawElement";
    all.role = "Antecedent";
    all.resultRole = "Dependent";
    const Result given = broker.associators(source, all);
    ASSERT_TRUE(given.ok()) << given.message;
    ASSERT_EQ(given.instances.size(), 1u);
    EXPECT_EQ(*given.instances[0].property("Description"),
              Value::string(R"("NEXA_RawLink","NEXA_RawElement","Antecedent","Dependent")"));

    // Only role is set, so only the third position carries text.
    Broker::AssociationFilter roleOnly;
    roleOnly.role = "Antecedent";
    const Result some = broker.associators(source, roleOnly);
    ASSERT_TRUE(some.ok()) << some.message;
    ASSERT_EQ(some.instances.size(), 1u);
    EXPECT_EQ(*some.instances[0].property("Description"), Value::string(R"(NULL,NULL,"Antecedent",NULL)"));
}

TEST_F(RawBrokerTest, InvokesMethodsWithInAndOutArguments) {
    // Text is the in argument; the method answers a uint32 return value and one out argument,
    // Echo, that repeats the text.
    const Result r = broker.invokeMethod(ObjectPath::parse("NEXA_RawService.Name=\"s\""), "Ping",
                                         {{"Text", Value::string("hello")}});
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.data, std::vector<Value>{Value::unsignedInt(CimType::Uint32, 5)});
    ASSERT_EQ(r.outArgs.size(), 1u);
    EXPECT_EQ(r.outArgs[0].first, "Echo");
    EXPECT_EQ(r.outArgs[0].second, Value::string("hello"));
}

// Each method breaks one rule about return values or out arguments; all of them fail as broker
// checks.
TEST_F(RawBrokerTest, RefusesWhatBrokersInTheFieldCannotTakeFromAMethod) {
    struct Case {
        const char* method;
        const char* failure;
    };
    const Case cases[] = {
        {"Twice", "returned more than one value"},
        {"Silent", "answered OK without a return value"},
        {"Sparse", "argument Items: element 1 of the array is left unset"},
        {"WrongType", "returned uint16, declared uint32"},
        {"UnknownOut", "NEXA_RawService.UnknownOut has no out parameter Nope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const Result r = broker.invokeMethod(ObjectPath::parse("NEXA_RawService.Name=\"s\""), c.method);
        EXPECT_EQ(r.rc, CMPI_RC_ERR_FAILED);
        EXPECT_THAT(r.message, HasSubstr("broker check: "));
        EXPECT_THAT(r.message, HasSubstr(c.failure));
    }
}

// A filter must be active before indications are enabled; the provider then sends one indication
// from a thread it attached, and the wait is bounded at ten seconds.
TEST_F(RawBrokerTest, CapturesIndicationsDeliveredFromAnAttachedThread) {
    ASSERT_TRUE(broker.activateFilter("NEXA_RawIndication", "SELECT * FROM NEXA_RawIndication").ok());
    const Result enabled = broker.enableIndications("NEXA_RawIndication");
    ASSERT_TRUE(enabled.ok()) << enabled.message;
    const auto ind = broker.waitForIndication(std::chrono::seconds(10));
    ASSERT_TRUE(ind);
    EXPECT_EQ(ind->path.className, "NEXA_RawIndication");
    EXPECT_EQ(ind->path.nameSpace, "root/cimv2");
    EXPECT_EQ(*ind->property("Message"), Value::string("raw event"));
    EXPECT_EQ(*ind->property("Sequence"), Value::unsignedInt(CimType::Uint32, 1));
    EXPECT_TRUE(broker.disableIndications("NEXA_RawIndication").ok());
    // Any rule broken on the provider's own thread would show up here instead of in a request
    // result.
    EXPECT_TRUE(broker.takeBackgroundFailures().empty());
}

// The first request loads the instance provider, and mustPoll loads the indication provider.
TEST_F(RawBrokerTest, CleanupKeepsVetoingProvidersUntilTerminating) {
    ASSERT_TRUE(broker.enumerateInstances(ObjectPath::parse("NEXA_RawElement")).ok());
    ASSERT_TRUE(broker.mustPoll("NEXA_RawIndication", "SELECT * FROM NEXA_RawIndication").ok());

    // A soft cleanup unloads the instance provider, but the indication provider vetoes and stays
    // loaded.
    const Result soft = broker.cleanup(false);
    EXPECT_TRUE(soft.ok()) << soft.message;
    EXPECT_FALSE(broker.isLoaded("NEXA_RawElement", MIKind::Instance));
    EXPECT_TRUE(broker.isLoaded("NEXA_RawIndication", MIKind::Indication));

    // An unloaded provider is loaded again by the next request.
    ASSERT_TRUE(broker.enumerateInstanceNames(ObjectPath::parse("NEXA_RawElement")).ok());
    EXPECT_TRUE(broker.isLoaded("NEXA_RawElement", MIKind::Instance));

    // A terminating cleanup unloads every provider, vetoing or not.
    const Result hard = broker.cleanup(true);
    EXPECT_TRUE(hard.ok()) << hard.message;
    EXPECT_FALSE(broker.isLoaded("NEXA_RawElement", MIKind::Instance));
    EXPECT_FALSE(broker.isLoaded("NEXA_RawIndication", MIKind::Indication));
}

// ---- the broker's own tables -----------------------------------------------------------

TEST_F(RawBrokerTest, ClassPathIsAFollowsTheSchemaAndPathsPrintAsClientsWriteThem) {
    // Runs the lambda inside a provider call, with the broker, context and result that call hands
    // over.
    const Result r = broker.runAsProvider([](const CMPIBroker* mb, const CMPIContext*, const CMPIResult*) {
        CMPIObjectPath* child = mb->eft->newObjectPath(mb, "root/cimv2", "NEXA_RawChild", nullptr);
        CMPIObjectPath* element = mb->eft->newObjectPath(mb, "root/cimv2", "NEXA_RawElement", nullptr);
        // NEXA_RawChild is a subclass of NEXA_RawElement in the schema, and the class name is
        // matched without regard to letter case; the reverse test is false.
        EXPECT_EQ(mb->eft->classPathIsA(mb, child, "NEXA_RawElement", nullptr), 1);
        EXPECT_EQ(mb->eft->classPathIsA(mb, child, "nexa_rawchild", nullptr), 1);
        EXPECT_EQ(mb->eft->classPathIsA(mb, element, "NEXA_RawChild", nullptr), 0);
        // With CMPI_chars the value pointer is the text itself, cast to a CMPIValue pointer.
        child->ft->addKey(child, "Name", reinterpret_cast<const CMPIValue*>("a\"b"), CMPI_chars);
        CMPIValue v;
        v.uint32 = 3;
        child->ft->addKey(child, "Slot", &v, CMPI_uint32);
        CMPIString* text = mb->eft->toString(mb, child, nullptr);
        // The quote in the key is escaped, so the text parses back as ObjectPath::parse reads it.
        EXPECT_STREQ(text->ft->getCharPtr(text, nullptr), R"(root/cimv2:NEXA_RawChild.Name="a\"b",Slot=3)");
    });
    EXPECT_TRUE(r.ok()) << r.message;
}

// The raw view of a function table: the slots after its leading fields.
std::vector<const void*> slotsOf(const void* table, std::size_t size, std::size_t first) {
    std::vector<const void*> slots;
    for (std::size_t at = first; at < size; at += sizeof(void*)) {
        const void* slot;
        std::memcpy(&slot, static_cast<const char*>(table) + at, sizeof slot);
        slots.push_back(slot);
    }
    return slots;
}

TEST_F(RawBrokerTest, FillsEverySlotOfEveryTable) {
    const CMPIBroker* mb = broker.cmpiBroker();
    EXPECT_EQ(mb->bft->brokerVersion, static_cast<unsigned>(CMPIVersion200));
    // The broker table's leading fields take 16 bytes; every other table below skips 8.
    std::vector<const void*> slots = slotsOf(mb->bft, sizeof(CMPIBrokerFT), 16);
    for (auto [table, size] : {std::pair<const void*, std::size_t>{mb->eft, sizeof(CMPIBrokerEncFT)},
                               {mb->xft, sizeof(CMPIBrokerExtFT)},
                               {mb->mft, sizeof(CMPIBrokerMemFT)}}) {
        const auto more = slotsOf(table, size, 8);
        slots.insert(slots.end(), more.begin(), more.end());
    }
    // The other tables belong to objects, so they are reached by building one object of each kind
    // inside a provider call.
    const Result r = broker.runAsProvider([&](const CMPIBroker* b, const CMPIContext* ctx, const CMPIResult* rslt) {
        CMPIObjectPath* op = b->eft->newObjectPath(b, "root/cimv2", "NEXA_RawElement", nullptr);
        CMPIInstance* inst = b->eft->newInstance(b, op, nullptr);
        CMPIEnumeration* en = b->bft->enumerateInstanceNames(b, ctx, op, nullptr);
        const CMPIError* err =
            b->eft->newCMPIError(b, "o", "id", "m", ErrorSevLow, ErrorProbCauseOther, CMPI_RC_ERR_FAILED, nullptr);
        for (auto [ft, size] : {std::pair<const void*, std::size_t>{op->ft, sizeof(CMPIObjectPathFT)},
                                {inst->ft, sizeof(CMPIInstanceFT)},
                                {rslt->ft, sizeof(CMPIResultFT)},
                                {ctx->ft, sizeof(CMPIContextFT)},
                                {en->ft, sizeof(CMPIEnumerationFT)},
                                {err->ft, sizeof(CMPIErrorFT)},
                                {b->eft->newArgs(b, nullptr)->ft, sizeof(CMPIArgsFT)},
                                {b->eft->newString(b, "s", nullptr)->ft, sizeof(CMPIStringFT)},
                                {b->eft->newArray(b, 1, CMPI_uint8, nullptr)->ft, sizeof(CMPIArrayFT)},
                                {b->eft->newDateTime(b, nullptr)->ft, sizeof(CMPIDateTimeFT)},
                                {b->eft->newSelectExp(b, "q", "WQL", nullptr, nullptr)->ft, sizeof(CMPISelectExpFT)}}) {
            const auto more = slotsOf(ft, size, 8);
            slots.insert(slots.end(), more.begin(), more.end());
        }
        // The context table ends after its seven slots, and zero follows it
        // as in sfcb: nothing past the end can be called.
        const void* pastEnd = nullptr;
        std::memcpy(&pastEnd, reinterpret_cast<const char*>(ctx->ft) + sizeof(CMPIContextFT), sizeof pastEnd);
        // Seven slots of 8 bytes each, which holds where pointers are 8 bytes wide.
        EXPECT_EQ(sizeof(CMPIContextFT), 56u);
        EXPECT_EQ(pastEnd, nullptr);
    });
    ASSERT_TRUE(r.ok()) << r.message;
    // Any slot left NULL fails, reported by its index in the collected list.
    for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

class SparseBrokerTest : public RawBrokerTest {
protected:
    // The broker runs with optional table slots left NULL.
    SparseBrokerTest() : RawBrokerTest(BrokerOptions{.sparseTables = true}) {}
};

TEST_F(SparseBrokerTest, LeavesNullWhatFieldBrokersLeaveNull) {
    const CMPIBroker* mb = broker.cmpiBroker();
    // A version of zero and NULL optional functions, matched to what brokers in the field leave
    // empty.
    EXPECT_EQ(mb->bft->brokerVersion, 0u);
    EXPECT_EQ(mb->eft->newCMPIError, nullptr);
    EXPECT_EQ(mb->eft->getMessage2, nullptr);
    EXPECT_EQ(mb->xft->joinThread, nullptr);
    EXPECT_EQ(mb->xft->signalCondition, nullptr);
    EXPECT_EQ(mb->mft, nullptr) << "sfcb has no memory table";
    const Result r = broker.runAsProvider([](const CMPIBroker* b, const CMPIContext*, const CMPIResult* rslt) {
        CMPIObjectPath* op = b->eft->newObjectPath(b, "root/cimv2", "NEXA_RawElement", nullptr);
        CMPIInstance* inst = b->eft->newInstance(b, op, nullptr);
        // The instance table reports version 1 and leaves out the later setPropertyWithOrigin;
        // getPropertyQualifier stays filled while getClassQualifier is NULL.
        EXPECT_EQ(inst->ft->ftVersion, 1);
        EXPECT_EQ(inst->ft->setPropertyWithOrigin, nullptr);
        EXPECT_EQ(rslt->ft->returnError, nullptr);
        EXPECT_EQ(op->ft->getClassQualifier, nullptr);
        EXPECT_NE(op->ft->getPropertyQualifier, nullptr);
    });
    EXPECT_TRUE(r.ok()) << r.message;
    // The raw provider never calls an optional slot, so it works as before.
    EXPECT_TRUE(broker.enumerateInstances(ObjectPath::parse("NEXA_RawElement")).ok());
}

TEST_F(RawBrokerTest, BuildsInstancesThroughTheTablesLikeAProvider) {
    Instance prototype;
    prototype.path = rawElement("bench", 9);
    // The second key is set to Uint32 9, the value the loop below expects for Slot in every built
    // instance.
    prototype.path.keys[1].second = Value::unsignedInt(CimType::Uint32, 9);
    prototype.properties = {{"Description", Value::string("d")},
                            {"Status", Value::unsignedInt(CimType::Uint16, 3)},
                            {"Tags", Value::array(CimType::String, {Value::string("t")})}};
    // Builds three instances from the prototype through the CMPI tables, as a provider would.
    const Result r = broker.buildInstances(prototype, 3);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(r.instances.size(), 3u);
    for (const Instance& inst : r.instances) {
        EXPECT_EQ(*inst.path.key("Slot"), Value::unsignedInt(CimType::Uint32, 9));
        for (const auto& [name, value] : prototype.properties) EXPECT_EQ(*inst.property(name), value) << name;
    }
    // An undeclared property makes the same build fail with the broker's check message.
    prototype.properties.push_back({"Bogus", Value::string("x")});
    EXPECT_THAT(broker.buildInstances(prototype, 1).message, HasSubstr("Bogus is not a declared property"));
}

}  // namespace
}  // namespace nexa::broker::testing
