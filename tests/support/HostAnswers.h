#pragma once
// Whether two hosts answer alike: every instance class of the factory table
// (associations included) is enumerated on each, through a provider library
// loaded afresh per host, and the answers are compared class by class. The
// host written as a description and loaded back must answer as the host
// itself; any host, simulated or read from a machine, can be checked so.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "broker/Broker.h"
#include "platform/registry/Registry.h"
#include "platform/sim/HostLoader.h"
#include "platform/sim/HostWriter.h"
#include "tests/support/Answers.h"
#include "tests/support/FactoryClasses.h"

namespace nexa::test {

struct ClassAnswer {
    std::string className;
    broker::Result result;
};

// Enumerate-instances of every instance class of the factory table, in
// table order, with `host` installed.
inline std::vector<ClassAnswer> answersOfEveryClass(const model::HostModel& host) {
    const registry::ScopedHost installed(host);
    // The library caches the host's identity: a broker of its own per host.
    broker::Broker cimBroker(broker::Schema::builtIn());
    cimBroker.loadProviderLibrary(std::string(NEXA_LIBRARY_DIR) + "/libnexa_providers.so");
    std::vector<ClassAnswer> answers;
    for (const std::string& className : classesWith("Instance")) {
        broker::ObjectPath path;
        path.nameSpace = "root/cimv2";
        path.className = className;
        answers.push_back({className, cimBroker.enumerateInstances(path)});
    }
    return answers;
}

// How `actual` differs from `expected`: per class, the return code, the
// message, the number of instances and the first instance that differs.
// Empty when they answer alike.
inline std::string answerDifferences(const std::vector<ClassAnswer>& expected,
                                     const std::vector<ClassAnswer>& actual) {
    if (expected.size() != actual.size()) return "answers for a different number of classes\n";
    std::string text;
    for (std::size_t c = 0; c < expected.size(); ++c) {
        const ClassAnswer& want = expected[c];
        const ClassAnswer& got = actual[c];
        const std::string where = want.className + ": ";
        if (want.className != got.className) {
            text += where + "answered as " + got.className + "\n";
            continue;
        }
        if (want.result.rc != got.result.rc || want.result.message != got.result.message) {
            text += where + "return code " + std::to_string(got.result.rc) + " \"" + got.result.message +
                    "\", not " + std::to_string(want.result.rc) + " \"" + want.result.message + "\"\n";
        }
        if (want.result.instances.size() != got.result.instances.size()) {
            text += where + std::to_string(got.result.instances.size()) + " instances, not " +
                    std::to_string(want.result.instances.size()) + "\n";
        }
        const std::size_t common = std::min(want.result.instances.size(), got.result.instances.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (!isSameInstance(want.result.instances[i], got.result.instances[i])) {
                text += where + "instance " + std::to_string(i) + " differs:\n  " + describe(want.result.instances[i]) +
                        "\nanswered as\n  " + describe(got.result.instances[i]) + "\n";
                break;
            }
        }
    }
    return text;
}

inline void expectSameAnswers(const std::vector<ClassAnswer>& expected, const std::vector<ClassAnswer>& actual) {
    const std::string differences = answerDifferences(expected, actual);
    EXPECT_TRUE(differences.empty()) << differences;
}

// `host` written as a description and loaded back answers every class as
// `host` does. Returns the host's answers, for a caller that checks more
// (that the classes it expects have instances, say).
inline std::vector<ClassAnswer> expectDumpAnswersAlike(const model::HostModel& host) {
    const model::HostModel reloaded = sim::loadHostJson(sim::writeHostJson(host), "dump of " + host.hostName);
    std::vector<ClassAnswer> answers = answersOfEveryClass(host);
    expectSameAnswers(answers, answersOfEveryClass(reloaded));
    return answers;
}

}  // namespace nexa::test
