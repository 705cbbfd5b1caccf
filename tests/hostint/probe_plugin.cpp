// Loaded in place of the plug-in: writes the path named by ZOR_PROBE_MARK when
// the library is loaded, and exports none of the plug-in's entry points.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded() {
    const char* path = std::getenv("ZOR_PROBE_MARK");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}

}  // namespace
