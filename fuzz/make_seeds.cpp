// Writes the seed corpora of the fuzz targets: fuzz_seeds <corpus folder>.
//   fuzz_state:  states saved by the processor after random parameter
//                changes, preset steps and settings changes, state text
//                nesting elements far deeper than a host's stack allows
//                (directly, through an entity name, through a DTD entity),
//                and states with many attributes, within and beyond the
//                bound;
//   fuzz_preset: user preset files made from factory presets, with tags and
//                with values outside the ranges, files nesting far deeper
//                than a host's stack allows, and files with many members,
//                within and beyond the bound;
//   fuzz_midi:   operation streams in the layout fuzz_midi.cpp reads
//                (notes, controllers, bend, sysex, parameter changes);
//   fuzz_host_state: VST3 component states as JUCE's client writes them
//                (the processor's block and JUCE's trailer), with trailers
//                declaring too much or holding other trees, and state
//                strings in JUCE's base64 form, with lengths that are not
//                plain numbers the text can hold, and the Standalone's
//                settings file in JUCE's XML, binary and compressed forms.
// Deterministic: the same files on every run. The corpus folders also hold
// inputs that once found a fault (regression_*), kept there by hand.

#include "PluginProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <juce_events/juce_events.h>

#include <cstdio>
#include <functional>

using namespace morvint;

namespace
{
void write (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    if (! file.replaceWithData (data, size))
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
}

juce::MemoryBlock save (MorvintEsrajProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void writeStates (const juce::File& dir)
{
    MorvintEsrajProcessor p { juce::File {} };
    juce::Random random (1);
    int index = 0;
    const auto put = [&] {
        const auto b = save (p);
        write (dir.getChildFile ("state" + juce::String (index++)), b.getData(), b.getSize());
    };

    put(); // fresh
    for (int round = 0; round < 5; ++round)
    {
        for (int k = 0; k < 4 + round * 5; ++k)
        {
            auto* param = p.getParameters()[random.nextInt (p.getParameters().size())];
            param->setValueNotifyingHost (random.nextFloat());
        }
        p.uiScale.store (0.75f + 1.25f * random.nextFloat());
        p.showKeys.store (random.nextBool());
        put();
    }
    p.stepPreset (4); // a raga preset, clean
    put();
    p.stepPreset (-7); // a preset from the end of the list, then edited
    p.getParameters()[0]->setValueNotifyingHost (0.9f);
    put();

    // Deep text, wrapped as a state block.
    const auto putXml = [&] (const char* name, const juce::String& xml) {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8()));
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
        write (dir.getChildFile (name), out.getData(), out.getDataSize());
    };
    const auto deep = juce::String::repeatedString ("<a>", 20000);
    const juce::String root = R"(<?xml version="1.0" encoding="UTF-8"?> <MorvintEsraj uiScale="1.5">)";
    putXml ("deep_elements", root + deep);
    putXml ("deep_entity_name", root + "&" + deep + ";</MorvintEsraj>");
    putXml ("deep_dtd_entity",
            R"(<!DOCTYPE MorvintEsraj [<!ENTITY e ")" + deep + R"(">]><MorvintEsraj uiScale="1.5">&e;</MorvintEsraj>)");

    // Many distinct attribute names on the root, beside the parameters, in
    // fewer bytes than a restore reads.
    const auto xmlOf = [] (const juce::MemoryBlock& block) {
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                       static_cast<int> (block.getSize()) - 9);
    };
    const auto fresh = xmlOf (save (p));
    const auto withAttributes = [&] (int count) {
        juce::String attributes;
        for (int i = 0; i < count; ++i)
            attributes << " a" << i << "=\"" << i << "\"";
        return fresh.replace ("<MorvintEsraj ", "<MorvintEsraj" + attributes + " ");
    };
    putXml ("wide_attributes", withAttributes (3000));
    putXml ("wide_attributes_within_bound", withAttributes (600));
}

juce::String toJson (const Preset& preset, const juce::StringArray& tags, const std::map<std::string, double>& extra)
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);
    object->setProperty ("name", preset.name);
    const char* categories[] { "Classic", "Character", "Raga", "Room" };
    object->setProperty ("category", categories[static_cast<int> (preset.category)]);
    juce::Array<juce::var> tagList;
    for (const auto& t : tags)
        tagList.add (t);
    object->setProperty ("tags", tagList);
    object->setProperty ("description", preset.description);
    auto* params = new juce::DynamicObject();
    object->setProperty ("params", juce::var (params));
    for (const auto& [id, value] : preset.params)
        params->setProperty (juce::Identifier (id), value);
    for (const auto& [id, value] : extra)
        params->setProperty (juce::Identifier (id), value);
    return juce::JSON::toString (root);
}

void writePresets (const juce::File& dir)
{
    MorvintEsrajProcessor p { juce::File {} };
    const auto& factory = p.presets.factory;
    const auto put = [&] (const char* name, const juce::String& text) {
        write (dir.getChildFile (name), text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    put ("yaman.esrajpreset", toJson (factory[3], {}, {}));
    put ("halo.esrajpreset", toJson (factory[7], { "bright", "long" }, {}));
    put ("silken.esrajpreset", toJson (factory[9], { "soft" }, {}));
    put ("outside.esrajpreset",
         toJson (factory[13], {}, { { "glide", 900.0 }, { "thaat", 8.6 }, { "volume", -1e9 }, { "unknown", 1.0 } }));
    put ("types.esrajpreset", juce::String (R"({ "name": "  Mixed  ", "category": "raga", "tags": ["a", 5, "b"],
 "description": "", "params": { "tarab": true, "glide": "200", "sa": 7, "a4": 415.5 } })"));

    // Nesting far deeper than a host's stack allows; to JUCE's parser the
    // quote after the '-' is a digit, not the start of a string.
    put ("deep_minus_quote",
         R"({"name":"Deep","category":"Classic","a":[-", )" + juce::String::repeatedString ("[", 60000));
    // Many distinct member names, within and beyond the bound, in fewer
    // bytes than the library reads.
    const auto wide = [] (int count) {
        juce::StringArray members;
        for (int i = 0; i < count; ++i)
            members.add ("\"p" + juce::String (i) + "\": " + juce::String (i));
        return R"({"name": "Wide", "category": "Room", "params": {)" + members.joinIntoString (", ") + "}}";
    };
    put ("wide_object", wide (400));
    put ("wide_object_within_bound", wide (250));
    put ("deep_objects",
         R"({"name":"Deep","category":"Room","params":)" + juce::String::repeatedString (R"({"a":)", 12000));
}

// Mirrors how FuzzedDataProvider consumes its input: integers from the end
// (most significant byte last in the data), bytes from the front.
struct ProviderWriter
{
    std::vector<uint8_t> front, back;

    void integral (uint64_t value, uint64_t min, uint64_t max)
    {
        const uint64_t range = max - min, v = value - min;
        int bytes = 0;
        for (int offset = 0; offset < 64 && (range >> offset) > 0; offset += 8)
            ++bytes;
        for (int b = bytes - 1; b >= 0; --b)
            back.push_back (static_cast<uint8_t> (v >> (8 * b)));
    }
    void signedIntegral (int value, int min, int max)
    {
        integral (static_cast<uint64_t> (static_cast<int64_t> (value) - min), 0,
                  static_cast<uint64_t> (static_cast<int64_t> (max) - min));
    }
    void probability (float p)
    {
        integral (static_cast<uint64_t> (static_cast<double> (p) * 4294967295.0), 0, 0xffffffffu);
    }
    void bytes (std::initializer_list<uint8_t> list) { front.insert (front.end(), list); }

    std::vector<uint8_t> data() const
    {
        auto out = front;
        out.insert (out.end(), back.rbegin(), back.rend());
        return out;
    }
};

// The operation stream of fuzz_midi.cpp.
struct MidiSeed
{
    ProviderWriter w;
    int maxBlock;

    MidiSeed (int rateIndex, int maxBlockSize) : maxBlock (maxBlockSize)
    {
        w.integral (static_cast<uint64_t> (rateIndex), 0, 7);
        w.signedIntegral (maxBlockSize, 1, 2048);
    }

    struct Event
    {
        std::vector<uint8_t> bytes;
        int position;
    };

    void block (int n, const std::vector<Event>& events)
    {
        w.signedIntegral (8, 0, 15);
        w.signedIntegral (n, 0, maxBlock);
        w.signedIntegral (static_cast<int> (events.size()), 0, 8);
        for (const auto& e : events)
        {
            const bool sysex = e.bytes.size() > 3;
            w.integral (sysex ? 248 : static_cast<uint64_t> (e.bytes.size() - 1), 0, 255);
            if (sysex)
                w.signedIntegral (static_cast<int> (e.bytes.size()), 4, 64);
            w.front.insert (w.front.end(), e.bytes.begin(), e.bytes.end());
            w.signedIntegral (e.position, -4, n + 4);
        }
    }
    void parameter (int index, float value)
    {
        w.signedIntegral (0, 0, 15);
        w.signedIntegral (index, 0, 24);
        w.probability (value);
    }
    void key (int note, float velocity)
    {
        w.signedIntegral (4, 0, 15);
        w.signedIntegral (note, 0, 127);
        w.probability (velocity);
    }
};

void writeMidi (const juce::File& dir)
{
    const auto put = [&] (const char* name, const MidiSeed& seed) {
        const auto d = seed.w.data();
        write (dir.getChildFile (name), d.data(), d.size());
    };

    {
        MidiSeed s (3, 512); // 48 kHz: a legato phrase with vibrato and bend
        s.block (512, { { { 0x90, 62, 100 }, 0 } });
        s.block (512, { { { 0xb0, 1, 90 }, 100 }, { { 0x90, 64, 80 }, 300 } });
        s.block (512, { { { 0x80, 62, 0 }, 10 }, { { 0xe0, 0, 80 }, 200 } });
        s.block (512, { { { 0xd0, 100 }, 0 }, { { 0x80, 64, 0 }, 511 } });
        s.block (512, {});
        put ("phrase_48k", s);
    }
    {
        MidiSeed s (2, 64); // 44.1 kHz: small blocks, parameter moves, keyboard notes
        s.parameter (10, 0.2f);
        s.key (60, 0.8f);
        s.block (64, { { { 0x91, 67, 127 }, 32 } });
        s.parameter (5, 0.5f);
        s.parameter (19, 1.0f);
        s.block (64, { { { 0xbf, 11, 64 }, 1 } });
        s.key (60, 0.0f);
        s.block (17, { { { 0xb0, 123, 0 }, 17 } });
        s.block (64, { { { 0x90, 40, 0 }, -2 } });
        put ("params_44k", s);
    }
    {
        MidiSeed s (7, 2048); // 192 kHz: sysex and stray bytes among notes
        s.block (2048, { { { 0x90, 70, 64 }, 0 }, { { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 }, 5 }, { { 0x42 }, 6 } });
        s.block (1000, { { { 0xe0, 127, 127 }, 999 }, { { 0xb0, 120, 0 }, 1004 } });
        put ("sysex_192k", s);
    }
    {
        MidiSeed s (0, 1);     // 22.05 kHz, one-sample blocks with breath control
        s.parameter (9, 0.5f); // breath: Breath (CC2)
        for (int i = 0; i < 40; ++i)
            s.block (1, i % 10 == 0
                            ? std::vector<MidiSeed::Event> { { { 0xb0, 2, static_cast<uint8_t> (i * 3) }, 0 } }
                            : std::vector<MidiSeed::Event> { { { 0x90, static_cast<uint8_t> (50 + i), 90 }, 0 } });
        put ("tiny_blocks_22k", s);
    }
}
} // namespace

// JUCE's VST3 trailer behind a block: an int64 0, the tree, its int64 size
// and the text "JUCEPrivateData"; the size as given, or the tree's.
juce::MemoryBlock withTrailer (const juce::MemoryBlock& block, const juce::MemoryBlock& tree, juce::int64 size = -1)
{
    juce::MemoryOutputStream out;
    out << block;
    out.writeInt64 (0);
    out << tree;
    out.writeInt64 (size < 0 ? static_cast<juce::int64> (tree.getSize()) : size);
    out.write ("JUCEPrivateData", 15);
    return out.getMemoryBlock();
}

void writeHostStates (const juce::File& dir)
{
    MorvintEsrajProcessor p { juce::File {} };
    const auto block = save (p);
    const auto put = [&] (const char* name, const juce::MemoryBlock& b) {
        write (dir.getChildFile (name), b.getData(), b.getSize());
    };
    const auto tree = [] (const std::function<void (juce::ValueTree&)>& fill) {
        juce::ValueTree t ("JUCEPrivateData");
        fill (t);
        juce::MemoryOutputStream out;
        t.writeToStream (out);
        return out.getMemoryBlock();
    };

    put ("vst3_bypass_off", withTrailer (block, tree ([] (auto& t) { t.setProperty ("Bypass", false, nullptr); })));
    put ("vst3_bypass_on", withTrailer (block, tree ([] (auto& t) { t.setProperty ("Bypass", true, nullptr); })));
    put ("vst3_without_trailer", block);
    put ("vst3_other_tree", withTrailer (block, tree ([] (auto& t) {
                                             t.setProperty ("Bypass", 1, nullptr);
                                             t.appendChild (juce::ValueTree ("a"), nullptr);
                                         })));
    put ("vst3_size_past_data", withTrailer ({}, {}, juce::int64 { 1 } << 36));
    const auto text = [&] (const char* name, const juce::String& s) {
        put (name, { s.toRawUTF8(), s.getNumBytesAsUTF8() });
    };
    text ("base64_state", block.toBase64Encoding());
    text ("base64_negative", "-1.AAAA");
    text ("base64_too_long", "4294967295.A");

    // The Standalone's settings file in JUCE's three forms, holding what the
    // app keeps there.
    const auto settingsFile = dir.getSiblingFile ("settings.tmp");
    for (const auto& [name, format] : { std::pair { "settings_xml", juce::PropertiesFile::storeAsXML },
                                        std::pair { "settings_binary", juce::PropertiesFile::storeAsBinary },
                                        std::pair { "settings_compressed",
                                                    juce::PropertiesFile::storeAsCompressedBinary } })
    {
        settingsFile.deleteFile();
        juce::PropertiesFile::Options options;
        options.storageFormat = format;
        juce::PropertiesFile settings (settingsFile, options);
        settings.setValue ("filterState", block.toBase64Encoding());
        settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Default\">"
                                         "<MIDIINPUT name=\"Keys\" identifier=\"hw:1\"/></DEVICESETUP>");
        settings.setValue ("shouldMuteInput", true);
        settings.save();
        juce::MemoryBlock bytes;
        settingsFile.loadFileAsData (bytes);
        put (name, bytes);
    }
    settingsFile.deleteFile();
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    writeStates (root.getChildFile ("fuzz_state"));
    writePresets (root.getChildFile ("fuzz_preset"));
    writeMidi (root.getChildFile ("fuzz_midi"));
    writeHostStates (root.getChildFile ("fuzz_host_state"));
    return 0;
}
