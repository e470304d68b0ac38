#include "JsonReader.h"

#include <vector>

namespace morvint
{

namespace
{
// JUCE's JSON parser (juce_JSON.cpp, JSONParser) with its recursion turned
// into a loop over a stack of open containers. Every step reads the text as
// JUCE's does, with the same character functions, so that both accept the
// same texts and build the same values; the comments mark where they differ.
class Reader
{
public:
    explicit Reader (juce::String::CharPointerType text) : at (text) {}

    JsonOutcome read (juce::var& result)
    {
        result = juce::var();
        skipWhitespace();

        if (! openContainer())
            return isEOF() ? JsonOutcome::parsed : JsonOutcome::invalid;

        // Each turn either starts the next member of the innermost open
        // container or, once a value has been added to it, expects a
        // separator or the container's end.
        bool afterValue = false;

        for (;;)
        {
            auto& top = open.back();

            if (afterValue)
            {
                skipWhitespace();

                if (matchIf (','))
                {
                    afterValue = false;
                    continue;
                }

                if (! matchIf (top.isObject ? '}' : ']'))
                    return JsonOutcome::invalid;

                if (closeContainer (result))
                    return JsonOutcome::parsed;

                continue;
            }

            skipWhitespace();

            if (top.isObject)
            {
                const auto c = readChar();

                if (c == '}')
                {
                    if (closeContainer (result))
                        return JsonOutcome::parsed;

                    afterValue = true;
                    continue;
                }

                if (c != '"')
                    return JsonOutcome::invalid;

                if (++members > maxJsonMembers)
                    return JsonOutcome::tooWide;

                juce::String name;

                if (! parseString ('"', name) || name.isEmpty())
                    return JsonOutcome::invalid;

                top.name = juce::Identifier (name);
                skipWhitespace();

                if (readChar() != ':')
                    return JsonOutcome::invalid;
            }
            else
            {
                if (matchIf (']'))
                {
                    if (closeContainer (result))
                        return JsonOutcome::parsed;

                    afterValue = true;
                    continue;
                }

                if (isEOF())
                    return JsonOutcome::invalid;
            }

            // One value: a container opens and becomes the innermost, any
            // other value is added at once.
            skipWhitespace();

            if (peekChar() == '{' || peekChar() == '[')
            {
                if (static_cast<int> (open.size()) >= maxJsonDepth)
                    return JsonOutcome::tooDeep;

                openContainer();
                continue;
            }

            juce::var value;

            if (! parseScalar (value))
                return JsonOutcome::invalid;

            add (std::move (value));
            afterValue = true;
        }
    }

private:
    struct Open
    {
        juce::var container;
        bool isObject;
        juce::Identifier name; // the property that the next value is for
    };

    juce::String::CharPointerType at;
    std::vector<Open> open;
    int members = 0;

    void skipWhitespace() { at = at.findEndOfWhitespace(); }
    juce::juce_wchar peekChar() const { return *at; }
    bool isEOF() const { return peekChar() == 0; }

    // JUCE's parser steps past the terminating zero when it reads it, and
    // after a '-' goes on reading beyond the text; this one stays on it.
    juce::juce_wchar readChar() { return at.isEmpty() ? 0 : at.getAndAdvance(); }

    bool matchIf (char c)
    {
        if (peekChar() != static_cast<juce::juce_wchar> (c))
            return false;

        ++at;
        return true;
    }

    bool matchString (const char* t)
    {
        while (*t != 0)
            if (! matchIf (*t++))
                return false;

        return true;
    }

    bool openContainer()
    {
        if (matchIf ('{'))
            open.push_back ({ juce::var (new juce::DynamicObject()), true, {} });
        else if (matchIf ('['))
            open.push_back ({ juce::var (juce::Array<juce::var>()), false, {} });
        else
            return false;

        return true;
    }

    void add (juce::var value)
    {
        auto& top = open.back();

        if (top.isObject)
            top.container.getDynamicObject()->getProperties().set (top.name, std::move (value));
        else
            top.container.getArray()->add (std::move (value));
    }

    // Ends the innermost container and adds it to the one around it; true
    // when it was the outermost, which is then the result.
    bool closeContainer (juce::var& result)
    {
        auto finished = std::move (open.back().container);
        open.pop_back();

        if (open.empty())
        {
            result = std::move (finished);
            return true;
        }

        add (std::move (finished));
        return false;
    }

    bool parseString (juce::juce_wchar quote, juce::String& result)
    {
        juce::MemoryOutputStream buffer (256);

        for (;;)
        {
            auto c = readChar();

            if (c == quote)
                break;

            if (c == '\\')
            {
                c = readChar();

                switch (c)
                {
                    case '"':
                    case '\'':
                    case '\\':
                    case '/': break;

                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;

                    case 'u':
                    {
                        c = 0;

                        for (int i = 4; --i >= 0;)
                        {
                            const auto digitValue = juce::CharacterFunctions::getHexDigitValue (readChar());

                            if (digitValue < 0)
                                return false;

                            c = static_cast<juce::juce_wchar> ((c << 4) + static_cast<juce::juce_wchar> (digitValue));
                        }

                        break;
                    }

                    default: break;
                }
            }

            if (c == 0)
                return false;

            buffer.appendUTF8Char (c);
        }

        result = buffer.toUTF8();
        return true;
    }

    bool parseScalar (juce::var& result)
    {
        const auto originalLocation = at;

        switch (readChar())
        {
            case '"':
            case '\'':
            {
                juce::String text;

                if (! parseString (*originalLocation, text))
                    return false;

                result = text;
                return true;
            }

            // What follows the '-' (after white space) is read as the first
            // digit, whatever it is: "-\"" is the number 14 to JUCE.
            case '-': skipWhitespace(); return parseNumber (true, result);

            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': at = originalLocation; return parseNumber (false, result);

            case 't': result = true; return matchString ("rue");

            case 'f': result = false; return matchString ("alse");

            case 'n': result = juce::var(); return matchString ("ull");

            default: return false;
        }
    }

    bool parseNumber (bool isNegative, juce::var& result)
    {
        const auto originalPos = at;

        // JUCE accumulates in an int64 and lets it overflow; the same
        // wrap-around here, without the undefined behaviour.
        juce::int64 first = readChar() - '0';
        auto intValue = static_cast<juce::uint64> (first);

        for (;;)
        {
            const auto lastPos = at;
            const auto c = readChar();
            const auto digit = (static_cast<int> (c)) - '0';

            if (juce::isPositiveAndBelow (digit, 10))
            {
                intValue = intValue * 10u + static_cast<juce::uint64> (digit);
                continue;
            }

            if (c == 'e' || c == 'E' || c == '.')
            {
                at = originalPos;
                const auto asDouble = juce::CharacterFunctions::readDoubleValue (at);
                result = isNegative ? -asDouble : asDouble;
                return true;
            }

            if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                at = lastPos;
                break;
            }

            return false;
        }

        const auto value = static_cast<juce::int64> (intValue);
        const auto corrected = static_cast<juce::int64> (isNegative ? 0u - intValue : intValue);

        result = (value >> 31) != 0 ? juce::var (corrected) : juce::var (static_cast<int> (corrected));
        return true;
    }
};
} // namespace

JsonOutcome readJson (const juce::String& text, juce::var& result)
{
    return Reader (text.getCharPointer()).read (result);
}

juce::var readJson (const juce::String& text)
{
    juce::var result;

    if (readJson (text, result) != JsonOutcome::parsed)
        return {};

    return result;
}

} // namespace morvint
