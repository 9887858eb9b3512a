// asn_convert: the build's converter of the AS database's CSV files into
// the table file the program maps beside itself.
//   asn_convert OUT CSV...
// Lines it leaves out or shortens are written to standard error, one line
// each (the first few of them, then their count); the summary to standard
// output. OUT is replaced whole, by a rename, so that a program that has
// the old file mapped keeps reading it; it must be a regular file or new.
// Exit status 0, or 1 when a file cannot be read or written, or no range
// was usable.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asn_table.h"

namespace {

constexpr size_t notes_shown = 20;

bool read_file(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool write_file(const std::string& path, const std::string& bytes)
{
    // The rename would put a file in the place of a link or a device.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return false;
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

void print_notes(const std::vector<asn_csv_note>& notes)
{
    for (size_t i = 0; i < notes.size() && i < notes_shown; ++i)
        std::fprintf(stderr, "asn_convert: %s line %zu: %s\n", notes[i].source.c_str(),
                     notes[i].line, notes[i].reason.c_str());
    if (notes.size() > notes_shown)
        std::fprintf(stderr, "asn_convert: %zu more lines left out or shortened\n",
                     notes.size() - notes_shown);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: asn_convert OUT CSV...\n");
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    asn_table_builder builder;
    std::vector<asn_csv_note> notes;
    for (int i = 2; i < argc; ++i) {
        std::string text;
        if (!read_file(argv[i], text)) {
            std::fprintf(stderr, "asn_convert: cannot read %s\n", argv[i]);
            return 1;
        }
        builder.add_csv(text, argv[i], notes);
    }
    const std::string bytes = builder.file(notes);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    print_notes(notes);

    asn_table table;
    std::string error;
    if (!table.open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error) ||
        table.v4_ranges() + table.v6_ranges() == 0) {
        std::fprintf(stderr, "asn_convert: no usable range in the CSV files\n");
        return 1;
    }
    if (!write_file(argv[1], bytes)) {
        std::fprintf(stderr, "asn_convert: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("asn_convert: %s: %zu IPv4 and %zu IPv6 ranges of %zu organisations, %zu bytes "
                "(CSV read and sorted in %.0f ms)\n",
                argv[1], table.v4_ranges(), table.v6_ranges(), table.organisations(), bytes.size(),
                ms);
    return 0;
}
