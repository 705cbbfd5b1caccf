// Every layout with a fixture prints the pages kept in its golden text.
#include "golden.h"

#include <gtest/gtest.h>

namespace {

struct Fixture {
    const char* layout;
    const char* data;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in Fixture's namespace;
// failures then name the layout.
void PrintTo(const Fixture& c, std::ostream* os) { *os << c.layout; }

class GoldenPages : public ::testing::TestWithParam<Fixture> {};

// Test names may hold only letters, digits and underscores, so "terceros.xml" is cut at its first
// dot to "terceros".
INSTANTIATE_TEST_SUITE_P(Reports, GoldenPages, ::testing::Values(Fixture{"terceros.xml", "terceros.json"}),
                         [](const auto& info) { return QString(info.param.layout).section('.', 0, 0).toStdString(); });

TEST_P(GoldenPages, MatchTheGoldenText) {
    const QString dir = QStringLiteral(ZOR_REPORTS_TEST_DATA);
    const zortest::GoldenResult r = zortest::checkGolden(dir + "/" + GetParam().layout, dir + "/" + GetParam().data);
    EXPECT_TRUE(r.ok) << r.message.toStdString();
}

}  // namespace
