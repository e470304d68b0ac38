#pragma once

// Expected values computed by oracle/core_oracle.py from the instrument's
// design notes, independently of the engine code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace coretest
{

struct OracleRow
{
    std::string key;
    std::vector<double> values;
};

inline const std::vector<OracleRow>& oracleFile()
{
    static const std::vector<OracleRow> rows = [] {
        std::vector<OracleRow> result;
        std::ifstream in (std::string (ESRAJ_TEST_DATA) + "/oracle/core_oracle.txt");
        std::string line;
        while (std::getline (in, line))
        {
            std::istringstream words (line);
            OracleRow row;
            words >> row.key;
            double v;
            while (words >> v)
                row.values.push_back (v);
            if (! row.key.empty())
                result.push_back (std::move (row));
        }
        return result;
    }();
    return rows;
}

// Every row with this key, in file order. An empty result fails the caller's
// test so a missing oracle file can never pass silently.
inline std::vector<std::vector<double>> oracleRows (const std::string& key)
{
    std::vector<std::vector<double>> found;
    for (const auto& row : oracleFile())
        if (row.key == key)
            found.push_back (row.values);
    EXPECT_FALSE (found.empty()) << "no oracle rows for " << key;
    return found;
}

// Float results compared with a few units in the last place of slack, for
// transcendental functions that may round differently.
inline void expectClose (double actual, double expected, const std::string& what, double relative = 1.0e-6)
{
    EXPECT_NEAR (actual, expected, relative * std::max (1.0, std::fabs (expected))) << what;
}

} // namespace coretest
