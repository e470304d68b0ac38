#pragma once

// Reads a file of expected values written by an oracle script: one row per
// line, a key and then the row's fields. Fields are separated by white
// space, or by tabs alone for files whose fields hold spaces; empty lines
// and lines starting with '#' are skipped.
//
// Asking for a key the file does not hold fails the calling test, and so
// does a field that is not a number where numbers are asked for: a renamed
// key, a missing file or a damaged line can never let a test pass on no
// rows at all. Needs GoogleTest and the standard library only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvint::test
{

class OracleFile
{
public:
    enum class Separator
    {
        whitespace,
        tab
    };

    using TextRow = std::vector<std::string>;
    using Row = std::vector<double>;

    explicit OracleFile (std::string filePath, Separator separator = Separator::whitespace)
        : path (std::move (filePath))
    {
        std::ifstream in (path);
        std::string line;
        while (std::getline (in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            TextRow fields = split (line, separator);
            if (fields.empty())
                continue;
            const std::string key = fields.front();
            fields.erase (fields.begin());
            text[key].push_back (std::move (fields));
        }
    }

    // Every row with this key, as text, in file order.
    const std::vector<TextRow>& textRows (const std::string& key) const
    {
        const auto found = text.find (key);
        if (found != text.end())
            return found->second;
        ADD_FAILURE() << "no rows for \"" << key << "\" in " << path;
        static const std::vector<TextRow> none;
        return none;
    }

    // Every row with this key, as numbers, in file order. Converted once;
    // a missing key or a field that is not a number fails every call.
    const std::vector<Row>& rows (const std::string& key) const
    {
        auto cached = numbers.find (key);
        if (cached == numbers.end())
        {
            Converted converted;
            if (text.count (key) != 0)
                for (const auto& fields : text.at (key))
                {
                    Row row;
                    for (const auto& field : fields)
                        row.push_back (number (key, field, converted.fault));
                    converted.rows.push_back (std::move (row));
                }
            else
                converted.fault = "no rows for \"" + key + "\" in " + path;
            cached = numbers.emplace (key, std::move (converted)).first;
        }
        if (! cached->second.fault.empty())
            ADD_FAILURE() << cached->second.fault;
        return cached->second.rows;
    }

    // The first row with this key, as numbers; throws (failing the test)
    // when there is none.
    const Row& row (const std::string& key) const
    {
        const auto& all = rows (key);
        if (all.empty())
            throw std::out_of_range ("no rows for \"" + key + "\" in " + path);
        return all.front();
    }

private:
    static TextRow split (const std::string& line, Separator separator)
    {
        TextRow fields;
        if (separator == Separator::tab)
        {
            std::istringstream in (line);
            for (std::string field; std::getline (in, field, '\t');)
                fields.push_back (field);
        }
        else
        {
            std::istringstream in (line);
            for (std::string field; in >> field;)
                fields.push_back (field);
        }
        return fields;
    }

    double number (const std::string& key, const std::string& field, std::string& fault) const
    {
        char* end = nullptr;
        const double value = std::strtod (field.c_str(), &end);
        if ((field.empty() || end != field.c_str() + field.size()) && fault.empty())
            fault = "\"" + field + "\" in a row of \"" + key + "\" in " + path + " is not a number";
        return value;
    }

    struct Converted
    {
        std::vector<Row> rows;
        std::string fault;
    };

    std::string path;
    std::map<std::string, std::vector<TextRow>> text;
    mutable std::map<std::string, Converted> numbers;
};

} // namespace morvint::test
