#pragma once
// The name of a parameterised case from its table row's `name` field:
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, ::testing::ValuesIn(kCases), zortest::CaseName());
// so that ctest lists and a failure names "Table/Suite.Case/EmptyUnit", not "/3".
#include <gtest/gtest.h>

#include <string>

namespace zortest {

struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.name);
    }
};

}  // namespace zortest
