// The reader every test folder uses for its expected values: it must never
// let a test pass on rows that are not there.
#include "OracleFile.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace morvint::test
{

TEST (OracleFile, MissingKeysAndDamagedFieldsFailEveryTimeTheyAreAskedFor)
{
    const std::string path = testing::TempDir() + "oracle_file_test.txt";
    {
        std::ofstream out (path);
        out << "# comment\n\nkept 1 -2.5e-1\nkept 3 4\ndamaged 1 x2\n";
    }
    const OracleFile file (path);

    EXPECT_EQ (file.rows ("kept"), (std::vector<OracleFile::Row> { { 1.0, -0.25 }, { 3.0, 4.0 } }));
    EXPECT_EQ (file.row ("kept"), (OracleFile::Row { 1.0, -0.25 }));

    // A second request must fail as the first did, though its result is kept.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        EXPECT_NONFATAL_FAILURE (file.rows ("missing"), "no rows for \"missing\"");
        EXPECT_NONFATAL_FAILURE (file.textRows ("missing"), "no rows for \"missing\"");
        EXPECT_NONFATAL_FAILURE (file.rows ("damaged"), "\"x2\" in a row of \"damaged\"");
    }
    EXPECT_NONFATAL_FAILURE (EXPECT_THROW (file.row ("missing"), std::out_of_range), "no rows");

    const OracleFile absent (path + ".absent");
    EXPECT_NONFATAL_FAILURE (absent.rows ("kept"), "no rows for \"kept\"");
    std::remove (path.c_str());
}

} // namespace morvint::test
