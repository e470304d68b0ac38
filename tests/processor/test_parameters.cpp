#include "ParameterLayout.h"
#include "ProcessorFixture.h"

#include <cstring>

namespace morvint::test
{

namespace
{
ValueToText formNamed (const std::string& name)
{
    if (name == "percent") return percent();
    if (name == "fixed2") return fixed (2, "");
    if (name == "fixed1dB") return fixed (1, " dB");
    if (name == "fixed1Hz") return fixed (1, " Hz");
    if (name == "fixed2Hz") return fixed (2, " Hz");
    if (name == "fixed2s") return fixed (2, " s");
    if (name == "glide") return glideText;
    if (name == "attack" || name == "release") return factorText;
    if (name == "bend") return bendText;
    ADD_FAILURE() << "unknown form " << name;
    return percent();
}

uint32_t bitsOf (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}
} // namespace

TEST (ParameterText, EveryRuleMatchesTheIndependentTable)
{
    int checked = 0;
    for (const auto& row : processorOracle().textRows ("text"))
    {
        const float value = std::stof (row[1]);
        EXPECT_EQ (formNamed (row[0]) (value, 0).toStdString(), row[2]) << row[0] << " of " << row[1];
        ++checked;
    }
    EXPECT_GT (checked, 50);
}

TEST (ParameterText, PercentFieldsReadTypedNumbersAsPercent)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    for (const char* typed : { "50 %", "50", " 50%" })
        EXPECT_FLOAT_EQ (parameter (p, "reverb")->convertFrom0to1 (parameter (p, "reverb")->getValueForText (typed)),
                         0.5f)
            << typed;
    EXPECT_FLOAT_EQ (parameter (p, "volume")->convertFrom0to1 (parameter (p, "volume")->getValueForText ("-6 dB")),
                     -6.0f);
}

TEST (ParameterLayout, OrderIdsNamesRangesSkewsDefaultsAndTexts)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 25);

    const auto& floats = processorOracle().textRows ("float");
    const auto& choices = processorOracle().textRows ("choice");
    EXPECT_EQ (floats.size() + choices.size(), params.size()) << "every parameter has a row";

    // Index, ID and name lead every row; the same for every kind of parameter.
    const auto checked = [&params] (const std::vector<std::string>& row) -> juce::RangedAudioParameter*
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[std::stoi (row[0])]);
        if (param == nullptr)
            return nullptr;
        EXPECT_EQ (param->paramID.toStdString(), row[1]);
        EXPECT_EQ (param->getName (100).toStdString(), row[2]);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        return param;
    };

    for (const auto& row : floats)
    {
        SCOPED_TRACE (row[1]);
        auto* f = dynamic_cast<juce::AudioParameterFloat*> (checked (row));
        ASSERT_NE (f, nullptr);
        const auto& r = f->getNormalisableRange();
        EXPECT_EQ (r.start, std::stof (row[3]));
        EXPECT_EQ (r.end, std::stof (row[4]));
        EXPECT_EQ (r.interval, std::stof (row[5]));
        EXPECT_EQ (bitsOf (r.skew), static_cast<uint32_t> (std::stoul (row[6], nullptr, 16)));
        EXPECT_FALSE (r.symmetricSkew);
        // The default as the host sees it: through the normalised form and back.
        EXPECT_EQ (f->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (f)->getDefaultValue()),
                   std::stof (row[9]));
        EXPECT_EQ (f->get(), std::stof (row[9]));
        EXPECT_FLOAT_EQ (f->get(), std::stof (row[7]));
        EXPECT_EQ (f->getCurrentValueAsText().toStdString(), row[8]);
    }

    for (const auto& row : choices)
    {
        SCOPED_TRACE (row[1]);
        auto* c = dynamic_cast<juce::AudioParameterChoice*> (checked (row));
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getIndex(), std::stoi (row[3]));
        EXPECT_EQ (c->choices.joinIntoString ("|").toStdString(), row[4]);
        EXPECT_EQ (c->getCurrentValueAsText(), c->choices[c->getIndex()]);
    }
}

TEST (ParamSnapshot, CaptureReadsPlainValuesIndicesAndInvertsBowing)
{
    TempFolder temp;
    MorvintEsrajProcessor p (temp.folder);

    const auto defaults = ParamSnapshot::capture (p);
    const ParamSnapshot initial;
    EXPECT_EQ (defaults.a4, initial.a4);
    EXPECT_EQ (defaults.glide, initial.glide);
    EXPECT_EQ (defaults.sa, initial.sa);
    EXPECT_EQ (defaults.thaat, initial.thaat);
    EXPECT_FLOAT_EQ (defaults.tarab, initial.tarab);
    EXPECT_FLOAT_EQ (defaults.vibrato, initial.vibrato);
    EXPECT_EQ (defaults.breath, initial.breath);
    EXPECT_FLOAT_EQ (defaults.helmholtzGuide, 0.7f);
    EXPECT_EQ (initial.helmholtzGuide, 0.0f);

    setPlain (p, "bowing", 0.0f);
    setPlain (p, "sa", 11.0f);
    setPlain (p, "thaat", 11.0f);
    setPlain (p, "breath", 4.0f);
    setPlain (p, "glide", 600.0f);
    setPlain (p, "volume", -24.0f);
    auto s = ParamSnapshot::capture (p);
    EXPECT_EQ (s.helmholtzGuide, 1.0f);
    EXPECT_EQ (s.sa, 11);
    EXPECT_EQ (s.thaat, 11);
    EXPECT_EQ (s.breath, 4);
    EXPECT_EQ (s.glide, 600.0f);
    EXPECT_EQ (s.volume, -24.0f);

    setPlain (p, "bowing", 1.0f);
    EXPECT_EQ (ParamSnapshot::capture (p).helmholtzGuide, 0.0f);
}

} // namespace morvint::test
