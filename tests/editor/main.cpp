#include "../processor/ProcessorFixture.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new morvint::test::JuceEnvironment);
    return RUN_ALL_TESTS();
}
