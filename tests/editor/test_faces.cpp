// The typefaces are built once for all open windows and freed with the last.
#include "EditorTestSupport.h"

namespace morvint::test
{

TEST (Faces, OpenWindowsShareOneSetFreedWithTheLast)
{
    MorvintEsrajProcessor first ({}), second ({});
    auto a = std::make_unique<OpenEditor> (first);
    const std::weak_ptr<gui::Faces> set = a->editor->faces;
    {
        OpenEditor b (second);
        EXPECT_EQ (b->faces.get(), set.lock().get());
        // Fonts asked for while a window is open all use the live set.
        EXPECT_EQ (gui::font (1, 12.0f).getTypefacePtr(), gui::font (1, 20.0f).getTypefacePtr());
    }
    EXPECT_FALSE (set.expired());
    a.reset();
    EXPECT_TRUE (set.expired());
}

TEST (Faces, WithoutAWindowEachFontBuildsAndFreesTheSet)
{
    const std::weak_ptr<gui::Faces> before = gui::sharedFaces();
    EXPECT_TRUE (before.expired());

    const auto one = gui::font (1, 12.0f);
    const auto two = gui::font (1, 12.0f);
    EXPECT_NE (one.getTypefacePtr(), two.getTypefacePtr());
    EXPECT_TRUE (gui::sharedFaces() != nullptr);

    // A font outlives the set it came from.
    EXPECT_GT (one.getStringWidthFloat ("Esraj"), 0.0f);
}

TEST (Faces, FontsCarryTheFaceAndTheHeightAskedFor)
{
    const auto holder = gui::sharedFaces();
    struct Case
    {
        int face;
        const char* style;
    };
    for (const auto& c : { Case { 0, "Light" }, Case { 1, "Regular" }, Case { 2, "SemiBold" }, Case { 3, "Bold" } })
    {
        const auto f = gui::font (c.face, 9.5f);
        EXPECT_EQ (f.getTypefaceName(), "Inter") << c.face;
        EXPECT_EQ (f.getTypefaceStyle(), c.style) << c.face;
        EXPECT_FLOAT_EQ (f.getHeight(), 9.5f) << c.face;
    }
}

} // namespace morvint::test
