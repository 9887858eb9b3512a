/*
 * Gathers text pieces into whole lines, writes escaped lines to standard error, and redraws a
 * block of lines in place on a terminal. The block rests on shown_, the lines last written: erase
 * moves the cursor up by their number, so each must fill exactly one terminal row. Drawing
 * therefore goes through erase and then write_lines, which records the new content. Only
 * diagnostic_lines takes a lock; the block and the progress line have none and need a single
 * calling thread.
 */
#include "cli_terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal_text.h"

namespace {

// Compares the device number of the terminal itself (st_rdev), so two descriptors opened
// separately still match. A failed fstat counts as not the same.
bool same_terminal(int a, int b)
{
    struct stat first {
    }, second{};
    return isatty(a) && isatty(b) && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

// A line longer than the terminal wraps, and the cursor movement that
// redraws the block would then miss its first lines. Counts UTF-8
// characters, not bytes.
std::string cut_to(const std::string& line, size_t columns)
{
    if (columns == 0)
        return line;
    size_t characters = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const bool starts_character = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        // Cuts before the character that would fill the last column: with 80 columns, the 80th
        // character stops the loop and 79 stay. As only a character's first byte can trigger it,
        // no UTF-8 sequence is split.
        if (starts_character && ++characters > columns - 1)
            return line.substr(0, i);
    }
    return line;
}

}  // namespace

void diagnostic_lines::add(const std::string& text)
{
    std::lock_guard<std::mutex> guard(lock_);
    pending_ += text;
}

std::vector<std::string> diagnostic_lines::take_lines(bool all)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty lines are dropped: "ab\n\ncd" yields "ab", and "cd" stays pending until its line break
    // arrives or `all` is set.
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) lines.push_back(pending_.substr(start, end - start));
    pending_.erase(0, start);
    if (all && !pending_.empty()) {
        lines.push_back(pending_);
        pending_.clear();
    }
    return lines;
}

bool is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void print_error_line(const std::string& text)
{
    // Splits before escaping, since a line break is itself a control character that would be
    // escaped.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        std::fprintf(stderr, "%s\n", terminal_safe_text(text.substr(start, end - start)).c_str());
    std::fprintf(stderr, "%s\n", terminal_safe_text(text.substr(start)).c_str());
    std::fflush(stderr);
}

live_block::live_block(FILE* out)
    : out_(out), shared_terminal_(same_terminal(fileno(out), STDERR_FILENO))
{
    winsize size{};
    // When the size cannot be read, both stay 0 and lines are neither cut nor dropped.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
    }
}

void live_block::erase()
{
    if (shown_.empty())
        return;
    // To the start of the block's first line, then clear to the screen's end.
    std::fprintf(out_, "\033[%zuA\r\033[J", shown_.size());
}

void live_block::write_lines(const std::vector<std::string>& lines, bool whole)
{
    for (const std::string& line : lines)
        std::fprintf(out_, "%s\033[K\n", (whole ? line : cut_to(line, columns_)).c_str());
    std::fflush(out_);
    shown_ = lines;
}

void live_block::draw(const std::vector<std::string>& lines)
{
    std::vector<std::string> fitting = lines;
    // Every line ends with a line break, so the cursor rests one row below the block: 24 rows hold
    // 23 lines.
    if (rows_ > 1 && fitting.size() > rows_ - 1)
        fitting.resize(rows_ - 1);
    if (fitting == shown_)
        return;
    erase();
    write_lines(fitting, false);
}

void live_block::finish(const std::vector<std::string>& lines)
{
    erase();
    write_lines(lines, true);
    // Wrapped lines make the block's height unknown: no redraw after this.
    shown_.clear();
}

void live_block::print_above(const std::string& line)
{
    if (!shared_terminal_) {
        print_error_line(line);
        return;
    }
    erase();
    // The erasing must reach the terminal before the error line, which goes through another
    // stream.
    std::fflush(out_);
    print_error_line(line);
    const std::vector<std::string> lines = shown_;
    shown_.clear();
    write_lines(lines, false);
}

void progress_line::start() { terminal_ = is_terminal(stderr); }

void progress_line::show(const std::string& text)
{
    if (!terminal_ || text == shown_) return;
    // Skips the leading space; empty text has no character to skip, hence the separate case.
    std::fprintf(stderr, "\r\033[K%s", text.empty() ? "" : text.c_str() + 1);
    std::fflush(stderr);
    shown_ = text;
}

void progress_line::clear()
{
    if (shown_.empty()) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_.clear();
}

std::string lookups_text(int started, int pending)
{
    if (pending <= 0) return "";
    return " lookups " + std::to_string(started - pending) + "/" + std::to_string(started);
}
