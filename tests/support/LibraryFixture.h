#pragma once
// The fixture of the tests that go over every class of the factory table:
// a broker with the provider library, a host and a class as the parameter
// (see Hosts.h), with the factories' trace lines kept off the test's output.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sim/HostLoader.h"
#include "tests/support/Hosts.h"
#include "tests/support/ProviderFixture.h"

namespace nexa::test {

class LibraryFixture : public ProviderFixture, public ::testing::WithParamInterface<HarnessCase> {
protected:
    void SetUp() override {
        ProviderFixture::SetUp();
        host_ = std::make_unique<nexa::registry::ScopedHost>(host());
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        ProviderFixture::TearDown();
        host_.reset();
    }
    virtual nexa::model::HostModel host() { return harnessHost(GetParam().host).make(); }
    const std::string& className() const { return GetParam().className; }

private:
    std::unique_ptr<nexa::registry::ScopedHost> host_;
};

}  // namespace nexa::test
