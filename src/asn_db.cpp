/*
 * Maps a table file read-only and answers address lookups from it, converting between wxString and
 * the plain characters the table works with. table_ points into the mapping, so close drops both
 * together, and open begins by closing whatever was mapped before. After a failed open nothing is
 * mapped and lookup returns an empty result.
 */
#include "asn_db.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

#include "program_dir.h"

namespace {

wxString system_error(const wxString& path, const char* what)
{
    // Reads errno, so it has to run before the descriptor is closed, which could change it.
    return path + ": " + what + ": " + wxString::FromUTF8(std::strerror(errno));
}

}  // namespace

asn_db::~asn_db() { close(); }

void asn_db::close()
{
    if (mapped_ != nullptr)
        munmap(mapped_, size_);
    mapped_ = nullptr;
    size_ = 0;
    table_ = asn_table();
}

bool asn_db::open(const wxString& path, wxString& error)
{
    close();
    const int file = ::open(path.fn_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        error = system_error(path, "cannot open");
        return false;
    }
    struct stat status {};
    if (fstat(file, &status) != 0) {
        error = system_error(path, "cannot read its size");
        ::close(file);
        return false;
    }
    const size_t size = static_cast<size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file skips the call and gets its own message.
    void* mapped = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0) : MAP_FAILED;
    if (mapped == MAP_FAILED) {
        error = size > 0 ? system_error(path, "cannot map") : path + ": empty file";
        ::close(file);
        return false;
    }
    ::close(file);
    // The mapping stays valid although the descriptor is closed.
    std::string reason;
    if (!table_.open(static_cast<const uint8_t*>(mapped), size, reason)) {
        munmap(mapped, size);
        error = path + ": " + wxString::FromUTF8(reason.c_str());
        return false;
    }
    // Set only once the table has accepted the bytes, so is_open also means that the table can be
    // searched.
    mapped_ = mapped;
    size_ = size;
    return true;
}

as_info asn_db::lookup(const wxString& address) const
{
    // An address text is short and ASCII; copying it here saves the heap
    // buffer of a conversion on every answer.
    char text[64];
    if (mapped_ == nullptr || address.length() >= sizeof text)
        return {};
    const wxStringCharType* wide = address.wx_str();
    // Runs through the terminating zero, which the length test above leaves room for.
    for (size_t i = 0; i <= address.length(); ++i) {
        if (static_cast<uint32_t>(wide[i]) >= 0x80)
            return {};
        text[i] = static_cast<char>(wide[i]);
    }
    const asn_match found = table_.find(text);
    // Number 0 stands for no match.
    if (found.number == 0)
        return {};
    // Nearly every name is short ASCII, which widens on the stack without
    // UTF-8 decoding, into one allocation of the string.
    const std::string_view name = found.organisation;
    // Names of 256 bytes or more, or with a non-ASCII byte, take the FromUTF8 path.
    wchar_t widened[256];
    bool ascii = name.size() < std::size(widened);
    for (size_t i = 0; ascii && i < name.size(); ++i) {
        ascii = static_cast<unsigned char>(name[i]) < 0x80;
        widened[i] = static_cast<wchar_t>(name[i]);
    }
    return {found.number,
            ascii ? wxString(widened, name.size()) : wxString::FromUTF8(name.data(), name.size())};
}

wxString asn_file_path() { return data_file_path("ip-asn.dat"); }
