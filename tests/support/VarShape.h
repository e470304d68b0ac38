#pragma once

// A text that names a juce::var's type and value all the way down (integer
// widths, the bits of a double, property order), so that two vars compare
// exactly and a difference reads plainly. JSON::toString hides the
// difference between an int, an int64 and a whole double.

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

namespace morvint::test
{

inline std::string varShape (const juce::var& v)
{
    if (v.isVoid())
        return "void";
    if (v.isUndefined())
        return "undefined";
    if (v.isBool())
        return static_cast<bool> (v) ? "true" : "false";
    if (v.isInt())
        return "int:" + std::to_string (static_cast<int> (v));
    if (v.isInt64())
        return "int64:" + std::to_string (static_cast<juce::int64> (v));
    if (v.isString())
        return "\"" + v.toString().toStdString() + "\"";

    if (v.isDouble())
    {
        const auto d = static_cast<double> (v);
        juce::uint64 bits;
        std::memcpy (&bits, &d, sizeof (bits));
        return "double:" + juce::String::toHexString (static_cast<juce::int64> (bits)).toStdString();
    }

    if (const auto* array = v.getArray())
    {
        std::string s = "[";
        for (const auto& element : *array)
            s += varShape (element) + ",";
        return s + "]";
    }

    if (auto* object = v.getDynamicObject())
    {
        std::string s = "{";
        for (const auto& property : object->getProperties())
            s += property.name.toString().toStdString() + "=" + varShape (property.value) + ",";
        return s + "}";
    }

    return "other";
}

} // namespace morvint::test
