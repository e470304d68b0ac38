#pragma once

// Expected values computed from the instrument's design notes,
// independently of the engine code: oracle/core_oracle.py for the pieces
// of the engine, oracle/performance_oracle.py for what a performance does.

#include "OracleFile.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace morvint::test
{

inline const OracleFile& coreOracle()
{
    static const OracleFile file (std::string (ESRAJ_TEST_DATA) + "/oracle/core_oracle.txt");
    return file;
}

inline const OracleFile& performanceOracle()
{
    static const OracleFile file (std::string (ESRAJ_TEST_DATA) + "/oracle/performance_oracle.txt");
    return file;
}

// Float results compared with a few units in the last place of slack, for
// transcendental functions that may round differently.
inline void expectClose (double actual, double expected, const std::string& what, double relative = 1.0e-6)
{
    EXPECT_NEAR (actual, expected, relative * std::max (1.0, std::fabs (expected))) << what;
}

} // namespace morvint::test
