/*
 * Loads each listed plugin binary and checks the vendor, web address and email its factory
 * reports. The order matters: ModuleEntry comes before the factory is fetched, and the factory is
 * released before ModuleExit and dlclose.
 */
#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <ostream>
#include <string>

// A VST3 host lists the maker of each module from its factory's information,
// read through the module's own entry points as hosts do.
namespace
{

struct Module
{
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    const char* binary;
};

void PrintTo(const Module& module, std::ostream* out)
{
    *out << module.name;
}

class Vst3FactoryTest : public ::testing::TestWithParam<Module>
{
};

TEST_P(Vst3FactoryTest, NamesTheMakerWithWebAddressAndEmail)
{
    // RTLD_NOW makes an unresolved symbol fail here, not in a later call; RTLD_LOCAL keeps the
    // modules' same-named entry points out of global lookup.
    void* handle = dlopen(GetParam().binary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
    const auto exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry != nullptr && exit != nullptr && getFactory != nullptr);
    ASSERT_TRUE(entry(handle));

    Steinberg::PFactoryInfo info;
    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    // PFactoryInfo holds its own character arrays, so the strings outlive the factory.
    factory->release();
    EXPECT_STREQ(info.vendor, "Zel Audio");
    EXPECT_STREQ(info.url, "https://zelaudio.example");
    EXPECT_STREQ(info.email, "support@zelaudio.example");

    EXPECT_TRUE(exit());
    dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(Modules, Vst3FactoryTest,
                         ::testing::Values(Module{"Ruvex", ZELFX_RUVEX_VST3_BINARY},
                                           Module{"Pelamo", ZELFX_PELAMO_VST3_BINARY}),
                         [](const ::testing::TestParamInfo<Module>& info)
                         { return info.param.name; });

} // namespace
