// Measures how many bytes of stack the readers of outside text use per
// nesting level: JUCE's XML parser, the XmlElement destructor, the value tree
// code a state restore and save run through, and the two JSON parsers. Each
// step runs on a thread whose stack is a buffer filled with a pattern; the
// lowest byte changed gives the depth reached. Run it in each build whose
// figures matter (Release, and the sanitizer trees) to choose the bounds in
// StateText.h and JsonReader.h.
//
//   stack_depth            prints bytes per level and the stack at the bounds

#include "JsonReader.h"
#include "PluginProcessor.h"
#include "StateText.h"

#include <juce_events/juce_events.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cstdio>
#include <functional>

using namespace morvint;

namespace
{
constexpr size_t stackBytes = 64 * 1024 * 1024;
constexpr unsigned char pattern = 0xa5;

#if defined(__clang__) || defined(__GNUC__)
__attribute__ ((no_sanitize ("address")))
#endif
size_t
    untouchedBytes (const unsigned char* stack, size_t size)
{
    size_t n = 0;
    while (n < size && stack[n] == pattern)
        ++n;
    return n;
}

// Bytes of stack that `work` used on a fresh thread.
size_t stackUsedBy (const std::function<void()>& work)
{
    auto* memory = static_cast<unsigned char*> (
        mmap (nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (memory == MAP_FAILED)
    {
        std::perror ("mmap");
        std::exit (1);
    }
    std::memset (memory, pattern, stackBytes);

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstack (&attributes, memory, stackBytes);
    pthread_t thread;
    const auto body = [] (void* arg) -> void* {
        (*static_cast<const std::function<void()>*> (arg))();
        return nullptr;
    };
    if (pthread_create (&thread, &attributes, body, const_cast<std::function<void()>*> (&work)) != 0)
    {
        std::fprintf (stderr, "cannot start a thread\n");
        std::exit (1);
    }
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);

    const auto used = stackBytes - untouchedBytes (memory, stackBytes);
    munmap (memory, stackBytes);
    return used;
}

juce::String nestedXml (int depth)
{
    return "<MorvintEsraj>" + juce::String::repeatedString (R"(<a v="1">)", depth - 1)
           + juce::String::repeatedString ("</a>", depth - 1) + "</MorvintEsraj>";
}

struct Step
{
    const char* name;
    // Runs the step on text nested `depth` levels; returns the stack used.
    std::function<size_t (int depth)> measure;
};

std::vector<Step> steps()
{
    return {
        { "XML parse (juce::parseXML)",
          [] (int depth) {
              const auto text = nestedXml (depth);
              std::unique_ptr<juce::XmlElement> xml;
              const auto used = stackUsedBy ([&] { xml = juce::parseXML (text); });
              return xml != nullptr ? used : 0;
          } },
        { "XmlElement destruction",
          [] (int depth) {
              auto xml = juce::parseXML (nestedXml (depth));
              return stackUsedBy ([&] { xml.reset(); });
          } },
        { "ValueTree::fromXml",
          [] (int depth) {
              const auto xml = juce::parseXML (nestedXml (depth));
              juce::ValueTree tree;
              return stackUsedBy ([&] { tree = juce::ValueTree::fromXml (*xml); });
          } },
        { "ValueTree destruction",
          [] (int depth) {
              auto tree = juce::ValueTree::fromXml (nestedXml (depth));
              return stackUsedBy ([&] { tree = {}; });
          } },
        { "ValueTree::createXml and writing",
          [] (int depth) {
              const auto tree = juce::ValueTree::fromXml (nestedXml (depth));
              return stackUsedBy ([&] {
                  juce::MemoryBlock b;
                  juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), b);
              });
          } },
        { "restore steps, without the bound",
          [] (int depth) {
              MorvintEsrajProcessor p { juce::File {} };
              const auto text = nestedXml (depth);
              return stackUsedBy ([&] {
                  auto xml = juce::parseXML (text);
                  auto tree = juce::ValueTree::fromXml (*xml);
                  xml.reset();
                  p.parameters.replaceState (tree);
              });
          } },
        { "getStateInformation of the result",
          [] (int depth) {
              MorvintEsrajProcessor p { juce::File {} };
              p.parameters.replaceState (juce::ValueTree::fromXml (nestedXml (depth)));
              return stackUsedBy ([&] {
                  juce::MemoryBlock b;
                  p.getStateInformation (b);
              });
          } },
        { "juce::JSON::parse",
          [] (int depth) {
              const auto text = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
              return stackUsedBy ([&] { juce::JSON::parse (text); });
          } },
        { "readJson (iterative)",
          [] (int depth) {
              const auto text = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
              return stackUsedBy ([&] { readJson (text); });
          } },
    };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr int shallow = 40, deep = 2040;

    std::printf ("%-36s %10s %10s %12s\n", "step", "base", "per level", "at bound");
    for (const auto& step : steps())
    {
        const auto low = step.measure (shallow);
        const auto high = step.measure (deep);
        const double perLevel =
            static_cast<double> (static_cast<long> (high) - static_cast<long> (low)) / (deep - shallow);
        const double base = static_cast<double> (low) - perLevel * shallow;
        const int bound = juce::String (step.name).contains ("JSON") || juce::String (step.name).contains ("Json")
                              ? maxJsonDepth
                              : maxXmlElementStarts;
        std::printf ("%-36s %10.0f %10.1f %12.0f\n", step.name, base, perLevel, base + perLevel * bound);
    }
    std::printf ("bounds: %d XML element starts, %d JSON containers\n", maxXmlElementStarts, maxJsonDepth);
    return 0;
}
