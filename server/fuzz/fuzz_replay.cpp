// Replays a fuzz target's inputs without libFuzzer: every file of the seed
// corpus and of the inputs that once crashed the target (ZOR_FUZZ_INPUT_DIRS,
// folders separated by ':'; a missing folder has no inputs) goes once through
// LLVMFuzzerTestOneInput, one test case per file. A target aborts on a broken
// promise; an exception escaping it fails the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// One input file; printed as "<folder>/<target>/<file>" in the case's name.
struct Input {
    fs::path path;
};
void PrintTo(const Input& i, std::ostream* os) {
    *os << (i.path.parent_path().parent_path().filename() / i.path.parent_path().filename() / i.path.filename()).string();
}

std::vector<Input> inputFiles() {
    std::vector<Input> files;
    std::stringstream dirs(ZOR_FUZZ_INPUT_DIRS);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name[0] != '.' && name != "README.md") files.push_back({e.path()});
        }
    }
    std::sort(files.begin(), files.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
    return files;
}

// "corpus/appserver/menu-login" -> "corpus_appserver_menu_login"
std::string caseName(const Input& i) {
    std::ostringstream os;
    PrintTo(i, &os);
    std::string s = os.str();
    for (auto& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

// ZOR_FUZZ_SUITE names the suite after the target (FuzzReplayRequest ...).
class ZOR_FUZZ_SUITE : public ::testing::TestWithParam<Input> {};

TEST_P(ZOR_FUZZ_SUITE, RunsThroughTheTarget) {
    std::ifstream in(GetParam().path, std::ios::binary);
    ASSERT_TRUE(in) << GetParam().path;
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ZOR_FUZZ_SUITE, ::testing::ValuesIn(inputFiles()),
                         [](const ::testing::TestParamInfo<Input>& i) { return caseName(i.param); });

// The corpus is where the inputs were looked for: an empty list would pass
// without running anything.
#define ZOR_CAT2(a, b) a##b
#define ZOR_CAT(a, b) ZOR_CAT2(a, b)
TEST(ZOR_CAT(ZOR_FUZZ_SUITE, Corpus), IsNotEmpty) { EXPECT_FALSE(inputFiles().empty()) << ZOR_FUZZ_INPUT_DIRS; }

}  // namespace
