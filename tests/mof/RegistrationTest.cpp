// The registration files against the factory table: every class the library
// exports a factory for is registered with exactly the kinds it exports, in
// both formats, and the schema declares each class as the kinds need.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "broker/Schema.h"
#include "tests/support/FactoryClasses.h"

namespace {

namespace nb = nexa::broker;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Class -> the kinds its factories serve, in lower case as registrations spell them.
std::map<std::string, std::set<std::string>> exportedKinds() {
    std::map<std::string, std::set<std::string>> kinds;
    for (const auto& row : nexa::test::factoryRows()) {
        std::string kind = row.kind;
        for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        kinds[row.className].insert(kind);
    }
    return kinds;
}

std::set<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

TEST(Registrations, PlainTextBlocksMatchTheFactoryTable) {
    const std::string text = readFile(std::string(NEXA_SOURCE_DIR) + "/mof/nexa_providers.reg");
    ASSERT_FALSE(text.empty());
    std::map<std::string, std::set<std::string>> registered;
    const std::regex block(R"(\[(\w+)\]\s*\n\s*provider:\s*(\w+)\s*\n\s*location:\s*(\w+)\s*\n\s*type:\s*([a-z ]+)\n\s*namespace:\s*(\S+))");
    std::size_t blocks = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        ++blocks;
        SCOPED_TRACE(m[1].str());
        EXPECT_EQ(m[2].str(), m[1].str()) << "the provider is named after its class";
        EXPECT_EQ(m[3].str(), "nexa_providers");
        EXPECT_EQ(m[5].str(), "root/cimv2");
        EXPECT_TRUE(registered.emplace(m[1].str(), words(m[4].str())).second) << "registered twice";
    }
    // Every "[" opens a block the pattern read.
    EXPECT_EQ(blocks, static_cast<std::size_t>(std::count(text.begin(), text.end(), '[')));
    EXPECT_EQ(registered, exportedKinds());
}

TEST(Registrations, ProviderCapabilitiesMatchTheFactoryTable) {
    const std::string text = readFile(std::string(NEXA_SOURCE_DIR) + "/mof/registration/NEXA_Registration.mof");
    ASSERT_FALSE(text.empty());
    const std::map<std::string, std::string> kindOfCode{
        {"2", "instance"}, {"3", "association"}, {"4", "indication"}, {"5", "method"}};
    std::map<std::string, std::set<std::string>> registered;
    const std::regex capabilities(
        R"re(instance of PG_ProviderCapabilities \{\s*ProviderModuleName = "nexa_providers";\s*ProviderName = "(\w+)";\s*CapabilityID = "(\w+)";\s*ClassName = "(\w+)";\s*Namespaces = \{"root/cimv2"\};\s*ProviderType = \{([0-9, ]+)\};)re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), capabilities); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        SCOPED_TRACE(m[3].str());
        EXPECT_EQ(m[1].str(), m[3].str());
        EXPECT_EQ(m[2].str(), m[3].str());
        std::set<std::string> kinds;
        std::string codes = m[4].str();
        std::replace(codes.begin(), codes.end(), ',', ' ');
        for (const std::string& code : words(codes)) kinds.insert(kindOfCode.at(code));
        EXPECT_TRUE(registered.emplace(m[3].str(), kinds).second) << "registered twice";
    }
    EXPECT_EQ(registered, exportedKinds());
    // One provider per class, and the module the providers name.
    const std::regex provider(R"re(instance of PG_Provider \{\s*ProviderModuleName = "nexa_providers";\s*Name = "(\w+)";)re");
    std::set<std::string> providers;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), provider); it != std::sregex_iterator(); ++it)
        providers.insert((*it)[1].str());
    std::set<std::string> classes;
    for (const auto& [cls, kinds] : exportedKinds()) classes.insert(cls);
    EXPECT_EQ(providers, classes);
    EXPECT_THAT(text, ::testing::HasSubstr(R"(Location = "nexa_providers";)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"(InterfaceType = "CMPI";)"));
}

// A broker calls an association factory only for an association class, an
// indication factory only for an indication class, a method factory for a
// class with methods.
TEST(Registrations, SchemaDeclaresEachClassAsItsFactoriesNeed) {
    const nb::Schema& schema = nb::Schema::builtIn();
    for (const auto& [cls, kinds] : exportedKinds()) {
        SCOPED_TRACE(cls);
        const nb::ClassDecl* decl = schema.findClass(cls);
        ASSERT_NE(decl, nullptr);
        EXPECT_FALSE(decl->isAbstract);
        EXPECT_EQ(decl->isAssociation, kinds.count("association") == 1);
        EXPECT_EQ(decl->isIndication, kinds.count("indication") == 1);
        if (kinds.count("method") == 1) {
            EXPECT_FALSE(decl->methods.empty());
        }
    }
}

}  // namespace
