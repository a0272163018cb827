// The entry of the test executable: `miravo_tests <TestClass> [QtTest options]`.

#include "support/test_registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace MiravoTests {

namespace {
std::map<std::string, Runner> &registry()
{
    static std::map<std::string, Runner> classes;
    return classes;
}
} // namespace

bool add(const char *className, Runner run)
{
    // Two classes of one name would run one of them twice and the other never.
    if (!registry().emplace(className, run).second) {
        std::fprintf(stderr, "test class %s is defined twice\n", className);
        std::abort();
    }
    return true;
}

} // namespace MiravoTests

int main(int argc, char **argv)
{
    const auto &classes = MiravoTests::registry();
    const auto found = argc > 1 ? classes.find(argv[1]) : classes.end();
    if (found == classes.end()) {
        std::fprintf(stderr, "usage: %s <test class> [QtTest options]\ntest classes:\n", argv[0]);
        for (const auto &entry : classes)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    std::vector<char *> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return found->second(argc - 1, args.data());
}
