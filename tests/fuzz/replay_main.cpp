// Runs a fuzz target on files instead of under libFuzzer, so that a corpus
// and every saved crash input replay as an ordinary test (with the
// sanitizers of the build). Arguments are files or directories; hidden
// files are skipped, so an empty directory can be kept with a .gitkeep.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // An exact-size copy, so that a read past the end is a heap overflow.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
    return true;
}

bool hidden(const fs::path& path) { return path.filename().string().rfind('.', 0) == 0; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    int replayed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path path = argv[i];
        std::error_code error;
        if (fs::is_directory(path, error)) {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(path, error))
                if (entry.is_regular_file() && !hidden(entry.path())) files.push_back(entry.path());
            for (const fs::path& file : files) {
                ok = replay(file) && ok;
                ++replayed;
            }
        } else if (fs::is_regular_file(path, error)) {
            ok = replay(path) && ok;
            ++replayed;
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", path.c_str());
            ok = false;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return ok ? 0 : 1;
}
