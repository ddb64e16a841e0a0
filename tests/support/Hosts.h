#pragma once
// The hosts the tests over every class run on: the demo host; the twins host,
// the demo host with a second object, with other values, of every kind it
// has only one of (so one instance's data landing on another shows); and any
// host description named in NEXA_TEST_HOSTS (file paths separated by ':'),
// so a new host can be put through every harness with no further code:
//
//   NEXA_TEST_HOSTS=a.json:b.json build/default/bin/nexa_library_test
//
// The demo host with empty adapter UIDs and the captured Linux systems of
// tests/linux/roots run as well; a host reader of another kind joins by a
// row in harnessHosts().

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/model/Model.h"

namespace nexa::test {

struct TestHost {
    std::string name;  // letters, digits and '_' only: it names test cases
    std::function<nexa::model::HostModel()> make;
    // Every class has instances on this host; a harness that finds none
    // fails on it, and skips the class on any other host.
    bool everyClass = false;
    // Every class but the ones with a single instance by nature has two
    // instances or more on this host.
    bool everyKindTwice = false;
};

// Classes with one instance on every host.
inline bool isSingleton(const std::string& className) { return className == "NEXA_Service"; }

// The demo host plus a twin of its FCoE adapter (hyhba4, with the FCoE
// paths copied onto it) and of its local drive with SMART readings (its
// serial number changed, reached over the SAS adapter like the original).
nexa::model::HostModel twinsHost();

// The demo host with adapters whose UID is empty: their statistics' key
// "AdapterUid" is "", which OpenPegasus hands to a provider as a null key.
nexa::model::HostModel blankUidHost();

// A captured Linux system (tests/linux/roots), read once per process; with
// `libvirtUri`, with the virtual machines of that connection.
nexa::model::HostModel linuxRootModel(const std::string& name, const std::string& libvirtUri = "");

// A file path as a test case name: its file name, letters and digits only.
std::string hostNameOf(const std::string& file);

const std::vector<TestHost>& harnessHosts();
const TestHost& harnessHost(const std::string& name);

// One case of a test over every class: a host and a class.
struct HarnessCase {
    std::string host;
    std::string className;
};

inline void PrintTo(const HarnessCase& c, std::ostream* out) { *out << c.host << " " << c.className; }

std::vector<HarnessCase> harnessCases(const std::string& kind);

inline std::string caseName(const ::testing::TestParamInfo<HarnessCase>& info) {
    return info.param.host + "_" + info.param.className;
}

}  // namespace nexa::test
