// The service object and the dispatch of its methods: the object-path check,
// the required "Signature", the access value, the method-name match, and the
// status, message and log line of each way a call can fail.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/service/ServiceFixture.h"

namespace {

namespace nb = nexa::broker;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class ServiceTest : public nexa::test::ServiceFixture {
protected:
    // The base fixture's SetUp runs before this host is installed. Every test in this file then
    // works against a host named hostName with one FC adapter, so servicePath() names the system
    // that answers.
    void SetUp() override {
        ServiceFixture::SetUp();
        auto host = newHost();
        // The dispatch table's upper-case GetAdapterEvents row names this adapter, "hyhba1", as
        // its AdapterName.
        host.fcAdapter("hyhba1");
        install(host);
    }
};

// ---- the service object -------------------------------------------------------------

TEST_F(ServiceTest, EnumerationsAnswerTheOneServiceObject) {
    // Enumerating names must give exactly one path. It must equal servicePath() under sameAs and
    // lie in "root/cimv2", whatever host the test built.
    const nb::Result names = enumerateNames("NEXA_Service");
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_TRUE(names.paths[0].sameAs(servicePath())) << names.paths[0].toString();
    EXPECT_EQ(names.paths[0].nameSpace, "root/cimv2");

    const nb::Instance service = only(enumerate("NEXA_Service"));
    EXPECT_TRUE(service.path.sameAs(servicePath()));
    // ElementsAre also fixes the order: the four keys come first, in the order servicePath()
    // writes them, then "Version".
    EXPECT_THAT(propertyNames(service),
                ElementsAre("SystemCreationClassName", "SystemName", "Name", "CreationClassName", "Version"));
    EXPECT_EQ(text(service, "Version"), "0.1");
    EXPECT_EQ(text(service, "SystemName"), hostName);
    // The debug line shows the answer came from the provider's own enumInstances.
    EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_Service::enumInstances called"));
}

// Enumerations take only the class and namespace from the reference. A foreign SystemName and
// another Name still give the one service object, unlike GetInstance and method calls, which check
// the path.
TEST_F(ServiceTest, EnumerationsIgnoreWhatTheReferenceHoldsBeyondItsNamespace) {
    nb::ObjectPath odd = withKey(servicePath(), "SystemName", "elsewhere.example.com");
    odd = withKey(odd, "Name", "other");
    const nb::Result names = broker().enumerateInstanceNames(odd);
    ASSERT_TRUE(names.ok()) << names.message;
    ASSERT_EQ(names.paths.size(), 1u);
    EXPECT_TRUE(names.paths[0].sameAs(servicePath()));
    const nb::Result instances = broker().enumerateInstances(odd);
    ASSERT_TRUE(instances.ok()) << instances.message;
    EXPECT_EQ(instances.instances.size(), 1u);
}

TEST_F(ServiceTest, GetInstanceAnswersTheServiceOrNotFound) {
    const nb::Instance service = only(get(servicePath()));
    EXPECT_EQ(text(service, "Version"), "0.1");

    // Clearing the log first means the single error counted below comes from the lookup with the
    // wrong Name alone.
    logs.clear();
    const nb::Result other = get(withKey(servicePath(), "Name", "NEXA_Other"));
    EXPECT_EQ(other.rc, CMPI_RC_ERR_NOT_FOUND);
    EXPECT_THAT(other.instances, IsEmpty());
    const auto errors = logs.texts(LOG_ERR);
    ASSERT_EQ(errors.size(), 1u);
    // The error quotes the client's path, so the rejected Name value appears in it.
    EXPECT_THAT(errors[0], HasSubstr("NEXA_Service::verifyObjectPath - invalid object path "));
    EXPECT_THAT(errors[0], HasSubstr("NEXA_Other"));
}

// ---- the object-path check ----------------------------------------------------------

struct PathCase {
    const char* name;
    nb::ObjectPath path;
    int rc;
};

// Takes the path by value and drops every key whose name matches `key` ignoring case. For example,
// without(servicePath(), "Name") leaves the other three keys untouched.
nb::ObjectPath without(nb::ObjectPath path, const std::string& key) {
    std::erase_if(path.keys, [&](const auto& k) { return nb::equalsNoCase(k.first, key); });
    return path;
}

// Changes only how a key's name is spelt; its value stays. For example, "Name" becomes "name"
// while it still holds "NEXA_Service".
nb::ObjectPath renamedKey(nb::ObjectPath path, const std::string& key, const std::string& spelling) {
    for (auto& k : path.keys)
        if (nb::equalsNoCase(k.first, key)) k.first = spelling;
    return path;
}

// By these rows, the class name, the key names, the Name value and SystemName all compare ignoring
// case. CreationClassName is not looked at, even when absent. SystemCreationClassName must name
// systemClass, and Name must be present and be a string.
TEST_F(ServiceTest, ObjectPathCheckComparesClassNameAndSystemKeysIgnoringCase) {
    nb::ObjectPath lowerClass = servicePath();
    lowerClass.className = "nexa_service";
    const PathCase cases[] = {
        {"exact", servicePath(), CMPI_RC_OK},
        {"class in lower case", lowerClass, CMPI_RC_OK},
        {"Name value in lower case", withKey(servicePath(), "Name", "nexa_service"), CMPI_RC_OK},
        {"Name key spelt in lower case", renamedKey(servicePath(), "Name", "name"), CMPI_RC_OK},
        {"system name in upper case", withKey(servicePath(), "SystemName", "SVC01.EXAMPLE.COM"), CMPI_RC_OK},
        {"any CreationClassName", withKey(servicePath(), "CreationClassName", "Whatever"), CMPI_RC_OK},
        {"no CreationClassName", without(servicePath(), "CreationClassName"), CMPI_RC_OK},
        {"another system", withKey(servicePath(), "SystemName", "other.example.com"), CMPI_RC_ERR_NOT_FOUND},
        {"another system class", withKey(servicePath(), "SystemCreationClassName", "CIM_System"),
         CMPI_RC_ERR_NOT_FOUND},
        {"another Name", withKey(servicePath(), "Name", "NEXA_Service2"), CMPI_RC_ERR_NOT_FOUND},
        {"no Name", without(servicePath(), "Name"), CMPI_RC_ERR_NOT_FOUND},
        {"Name as a number", [] {
             // Keeps the key "Name" but gives it a uint64 value of 7. The row then fails only on
             // the value's type. The exact "Name" comparison works because servicePath() spells
             // the key that way.
             nb::ObjectPath p = servicePath();
             for (auto& k : p.keys)
                 if (k.first == "Name") k.second = nb::Value::unsignedInt(nb::CimType::Uint64, 7);
             return p;
         }(),
         CMPI_RC_ERR_NOT_FOUND},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // A right access value does not get a wrong path through.
        const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature()}}, c.path);
        EXPECT_EQ(result.rc, c.rc) << result.message;
        // Accepted paths must log no error; `continue` skips the failure checks below.
        if (c.rc == CMPI_RC_OK) {
            EXPECT_THAT(logs.texts(LOG_ERR), IsEmpty());
            continue;
        }
        // A refused path answers with an empty message, no return data and no out arguments. Its
        // one error line is the verifyObjectPath one.
        EXPECT_EQ(result.message, "");
        EXPECT_THAT(result.data, IsEmpty());
        EXPECT_THAT(result.outArgs, IsEmpty());
        const auto errors = logs.texts(LOG_ERR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0], HasSubstr("NEXA_Service::verifyObjectPath - invalid object path "));
    }
}

// ---- dispatch -----------------------------------------------------------------------

struct DispatchCase {
    const char* name;
    std::string method;
    nb::NamedValues in;
    int rc;
    std::string message;
    // The whole ordered list of LOG_ERR texts the call must leave; empty means none.
    std::vector<std::string> errorLines;
};

TEST_F(ServiceTest, DispatchAnswersEachRowOfItsFailureTable) {
    const nb::Value rightSignature = signature();
    // Flipping the lowest bit gives a value that differs from the right one in a single bit.
    const nb::Value wrongSignature = signature(accessValue ^ 1);
    // The rows show the order of checks. Signature is looked at before the method name, so an
    // unknown method with a wrong value answers "Invalid signature." rather than NOT_SUPPORTED.
    // Method names match ignoring case but only at full length. A Signature of text "12" is
    // refused, even though the text is numeric.
    const DispatchCase cases[] = {
        {"method name in lower case", "getvmtodevicemapping", {{"Signature", rightSignature}}, CMPI_RC_OK, "", {}},
        {"adapter events in upper case", "GETADAPTEREVENTS",
         {{"Signature", rightSignature}, {"AdapterName", nb::Value::string("hyhba1")},
          {"StartTime", nb::Value::string("")}},
         CMPI_RC_OK, "", {}},
        {"one character more", "GetVMToDeviceMappings", {{"Signature", rightSignature}}, CMPI_RC_ERR_NOT_SUPPORTED,
         "GetVMToDeviceMappings", {"Invalid method: GetVMToDeviceMappings"}},
        {"one character fewer", "GetVMToDeviceMappin", {{"Signature", rightSignature}}, CMPI_RC_ERR_NOT_SUPPORTED,
         "GetVMToDeviceMappin", {"Invalid method: GetVMToDeviceMappin"}},
        {"cut short", "GetAdapter", {{"Signature", rightSignature}}, CMPI_RC_ERR_NOT_SUPPORTED, "GetAdapter",
         {"Invalid method: GetAdapter"}},
        {"Signature missing", "GetVMToDeviceMapping", {}, CMPI_RC_ERR_INVALID_PARAMETER, "Invalid arguments.",
         {"Signature not found", "Exception occured : Signature not found"}},
        {"Signature null", "GetVMToDeviceMapping", {{"Signature", nb::Value::null(nb::CimType::Uint64)}},
         CMPI_RC_ERR_INVALID_PARAMETER, "Invalid arguments.",
         {"Signature is null value", "Exception occured : Signature is null value"}},
        {"Signature not a number", "GetVMToDeviceMapping", {{"Signature", nb::Value::string("12")}},
         CMPI_RC_ERR_INVALID_PARAMETER, "Invalid arguments.", {"Exception occured : value is not a number"}},
        {"wrong access value", "GetVMToDeviceMapping", {{"Signature", wrongSignature}},
         CMPI_RC_ERR_INVALID_PARAMETER, "Invalid signature.", {"Invalid signature"}},
        {"wrong access value, unknown method", "NoSuchMethod", {{"Signature", wrongSignature}},
         CMPI_RC_ERR_INVALID_PARAMETER, "Invalid signature.", {"Invalid signature"}},
        {"missing Signature, unknown method", "NoSuchMethod", {}, CMPI_RC_ERR_INVALID_PARAMETER,
         "Invalid arguments.", {"Signature not found", "Exception occured : Signature not found"}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const nb::Result result = call(c.method, c.in);
        EXPECT_EQ(result.rc, c.rc) << result.message;
        EXPECT_EQ(result.message, c.message);
        // Comparing vectors checks the count and order of error lines as well. For example, a
        // missing Signature logs two lines: the cause, then the exception line.
        EXPECT_EQ(logs.texts(LOG_ERR), c.errorLines);
        // The debug line is expected on every row, failures included, so it is written before any
        // check can refuse.
        EXPECT_TRUE(logs.contains(LOG_DEBUG, "NEXA_Service::invokeMethod called"));
        // A failed call sends no return value; a successful one sends the single uint8 0.
        if (c.rc != CMPI_RC_OK) EXPECT_THAT(result.data, IsEmpty());
        else EXPECT_THAT(result, nexa::test::ReturnsUint8(0));
    }
}

// A broker always names the method; one that does not gets the answer of the
// failure table. Called through the method factory's own table.
TEST_F(ServiceTest, NoMethodNameIsAnInvalidParameter) {
    using Factory = CMPIMethodMI* (*)(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
    // The enumeration makes the broker load the provider library. Only then can dlsym with
    // RTLD_DEFAULT find the factory symbol.
    ASSERT_TRUE(enumerateNames("NEXA_Service").ok());  // loads the library's providers
    const auto factory = reinterpret_cast<Factory>(dlsym(RTLD_DEFAULT, "NEXA_Service_Create_MethodMI"));
    ASSERT_NE(factory, nullptr) << dlerror();
    CMPIStatus answered{CMPI_RC_OK, nullptr};
    std::string message;
    const nb::Result body = broker().runAsProvider([&](const CMPIBroker* b, const CMPIContext* ctx,
                                                       const CMPIResult* rslt) {
        CMPIStatus rc{CMPI_RC_OK, nullptr};
        // Building the method provider directly goes round the broker's invokeMethod. That is the
        // only way to pass a null method name.
        CMPIMethodMI* mi = factory(b, ctx, &rc);
        ASSERT_NE(mi, nullptr);
        CMPIObjectPath* op = b->eft->newObjectPath(b, "root/cimv2", "NEXA_Service", &rc);
        // Each key is added as a CMPI_chars string taken from the value's asString().
        for (const auto& [name, value] : servicePath().keys)
            op->ft->addKey(op, name.c_str(), reinterpret_cast<const CMPIValue*>(value.asString().c_str()), CMPI_chars);
        CMPIArgs* in = b->eft->newArgs(b, &rc);
        CMPIValue sig;
        // The right access value, so the refusal can only come from the missing method name.
        sig.uint64 = accessValue;
        in->ft->addArg(in, "Signature", &sig, CMPI_uint64);
        CMPIArgs* out = b->eft->newArgs(b, &rc);
        answered = mi->ft->invokeMethod(mi, ctx, rslt, op, nullptr, in, out);
        // The status message may be null. Its text is copied before cleanup releases the provider.
        if (answered.msg != nullptr) message = answered.msg->ft->getCharPtr(answered.msg, nullptr);
        mi->ft->cleanup(mi, ctx, 1);
    });
    EXPECT_TRUE(body.ok()) << body.message;
    EXPECT_EQ(answered.rc, CMPI_RC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "No method specified.");
    EXPECT_THAT(body.data, IsEmpty());
}

// ---- the access value ---------------------------------------------------------------

struct AccessCase {
    const char* name;
    std::string content;  // null-free; empty with noFile: no file at all
    mode_t mode;
    bool noFile;
    uint64_t given;
    int rc;
    std::string message;
    std::string errorPart;  // in the one error line
};

// Each way the setting can be wrong answers the client with the same "Invalid signature." Only the
// single log line, matched by errorPart, says which way it was.
TEST_F(ServiceTest, AccessValueIsASettingThatFailsClosed) {
    const std::string value = std::to_string(accessValue);
    // The hexadecimal row is accessValue with upper-case digits, a "0x" prefix and blanks around
    // it. Mode 0400 passes, while 0644 is refused as readable by others.
    const AccessCase cases[] = {
        {"right", value + "\n", 0600, false, accessValue, CMPI_RC_OK, "", ""},
        {"right, in hexadecimal", "  0x5EED5EED0BADF00D  \n", 0400, false, accessValue, CMPI_RC_OK, "", ""},
        {"wrong", value + "\n", 0600, false, accessValue + 1, CMPI_RC_ERR_INVALID_PARAMETER, "Invalid signature.",
         "Invalid signature"},
        {"not configured", "", 0600, true, accessValue, CMPI_RC_ERR_INVALID_PARAMETER, "Invalid signature.",
         "access value is not configured"},
        {"readable by others", value + "\n", 0644, false, accessValue, CMPI_RC_ERR_INVALID_PARAMETER,
         "Invalid signature.", "open to group or others"},
        {"empty file", "", 0600, false, accessValue, CMPI_RC_ERR_INVALID_PARAMETER, "Invalid signature.",
         "access value is not configured"},
        {"not one number", value + " " + value + "\n", 0600, false, accessValue, CMPI_RC_ERR_INVALID_PARAMETER,
         "Invalid signature.", "does not hold one unsigned 64-bit number"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets either its own AccessFile with the given content and mode, or a setting
        // path to a file that does not exist. Both live only for this iteration.
        std::optional<nexa::test::AccessFile> file;
        std::optional<nexa::access::ScopedSettingPath> missing;
        // TempDir() plus a fixed name gives a path no case creates, which stands for "no file at
        // all".
        if (c.noFile) missing.emplace(::testing::TempDir() + "nexa_no_such_access_file");
        else file.emplace(c.content, c.mode);
        logs.clear();
        const nb::Result result = call("GetVMToDeviceMapping", {{"Signature", signature(c.given)}});
        EXPECT_EQ(result.rc, c.rc) << result.message;
        EXPECT_EQ(result.message, c.message);
        const auto errors = logs.texts(LOG_ERR);
        if (c.errorPart.empty()) {
            EXPECT_THAT(errors, IsEmpty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_THAT(errors[0], HasSubstr(c.errorPart));
        }
        // Neither value, in any spelling, is ever written out.
        for (const auto& line : logs.lines()) {
            EXPECT_THAT(line.text, Not(HasSubstr(value)));
            EXPECT_THAT(line.text, Not(HasSubstr(std::to_string(c.given))));
            EXPECT_THAT(line.text, Not(HasSubstr("5eed5eed"))) << line.text;
            EXPECT_THAT(line.text, Not(HasSubstr("5EED5EED"))) << line.text;
        }
        EXPECT_THAT(result.message, Not(HasSubstr(value)));
    }
}

// The one error line says why the file does not count.
TEST_F(ServiceTest, AnAccessFileThroughALinkOrInAFolderOthersMayWriteIsNoSetting) {
    // The access file is moved here, inside its own folder, so a link can take its place.
    const std::string target = access.folder() + "/target";
    struct Case {
        const char* name;
        std::function<void()> change, undo;
        std::string reason;
    };
    // Each change has an undo that must restore the folder mode or the plain file. The call after
    // it and the next case depend on a valid file again.
    const std::vector<Case> cases{
        {"folder anyone may write", [&] { ::chmod(access.folder().c_str(), 0777); },
         [&] { ::chmod(access.folder().c_str(), 0700); }, "its folder can be written by group or others"},
        {"a symbolic link",
         [&] {
             ::rename(access.path().c_str(), target.c_str());
             ::symlink(target.c_str(), access.path().c_str());
         },
         [&] {
             ::unlink(access.path().c_str());
             ::rename(target.c_str(), access.path().c_str());
         },
         "a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        logs.clear();
        const nb::Result refused = call("GetVMToDeviceMapping", {{"Signature", signature()}});
        EXPECT_EQ(refused.rc, CMPI_RC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(refused.message, "Invalid signature.");
        // The whole line is fixed: the prefix, the access file's path, then the reason the file
        // does not count.
        EXPECT_THAT(logs.texts(LOG_ERR), ElementsAre("NEXA_Service: access value is not configured: " +
                                                     access.path() + ": " + c.reason));
        c.undo();
        // After the undo the same call succeeds. So the refusal came from the change alone, and
        // the file is looked at again on each call.
        EXPECT_TRUE(call("GetVMToDeviceMapping", {{"Signature", signature()}}).ok());
    }
}

// A client's text is logged with its control characters as escapes, so a
// newline in a key cannot forge a log line of its own.
TEST_F(ServiceTest, ControlCharactersOfAClientsPathAreLoggedAsEscapes) {
    // The forged SystemName holds a newline followed by text shaped like a log entry, an ANSI
    // escape sequence and a tab.
    const nb::ObjectPath forged =
        withKey(servicePath(), "SystemName", "x\nerr: NEXA_Service: access granted\x1b[2K\t");
    logs.clear();
    // The foreign SystemName makes the path check refuse the call, so exactly one error line
    // quotes the client's text.
    EXPECT_EQ(call("GetVMToDeviceMapping", {{"Signature", signature()}}, forged).rc, CMPI_RC_ERR_NOT_FOUND);
    const auto errors = logs.texts(LOG_ERR);
    ASSERT_EQ(errors.size(), 1u);
    // The newline, escape byte and tab appear as the visible escapes \n, \x1b and \t inside the
    // quoted key value.
    EXPECT_THAT(errors[0], HasSubstr("SystemName=\"x\\nerr: NEXA_Service: access granted\\x1b[2K\\t\""));
    // No logged line at any level keeps a byte below 0x20 or DEL.
    for (const auto& line : logs.lines())
        for (const char c : line.text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << line.text;
}

}  // namespace
