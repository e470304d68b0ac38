// The format-layer tests run with a home folder of their own: a new instance
// of the plug-in looks for its presets (and copies the earlier ones) there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
struct OwnHome : ::testing::Environment
{
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "esraj-formats-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        home = pattern;
        setenv ("HOME", home.c_str(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        // The plug-ins open no window here: without a display they stay
        // headless instead of reaching for another program's X server.
        if (std::getenv ("DISPLAY") == nullptr || *std::getenv ("DISPLAY") == 0)
            setenv ("DISPLAY", ":none", 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    std::filesystem::path home;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new OwnHome);
    return RUN_ALL_TESTS();
}
