// The console's streams: the diagnostics of the lookup code, and a block of
// lines kept at the bottom
// of a terminal and redrawn in place with ANSI cursor movement while other
// lines (the engine's log) scroll above it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// The diagnostic texts of the lookup code, which arrive from lookup threads
// in pieces, collected into whole lines for the event loop to print.
class diagnostic_lines {
public:
    // Any thread.
    void add(const std::string& text);
    // Complete lines since the last call; with `all`, also an unfinished
    // last line.
    std::vector<std::string> take_lines(bool all = false);

private:
    std::mutex lock_;
    std::string pending_;
};

bool is_terminal(FILE* stream);

// Writes text to standard error, one line for each line of it, with every
// control character shown as an escape (terminal_safe_text): log and
// lookup lines carry text from the network, which must not act on the
// terminal.
void print_error_line(const std::string& text);

class live_block {
public:
    explicit live_block(FILE* out);

    // Replaces the block on the screen with these lines; while the trace
    // runs, a block taller than the terminal shows only its first lines,
    // since rows that scrolled away cannot be redrawn.
    void draw(const std::vector<std::string>& lines);

    // The last drawing, whole, left on the screen.
    void finish(const std::vector<std::string>& lines);

    // Writes one line to standard error as print_error_line does. When
    // standard error shows on the same terminal, the line goes above the
    // block, which is drawn again.
    void print_above(const std::string& line);

private:
    void erase();
    void write_lines(const std::vector<std::string>& lines, bool whole);

    FILE* out_;
    std::vector<std::string> shown_;
    size_t columns_ = 0;  // 0: width unknown, lines are not cut
    size_t rows_ = 0;     // 0: height unknown
    bool shared_terminal_ = false;
};

// " lookups 5/8" while lookups run (5 of 8 started are done); empty when
// none is pending.
std::string lookups_text(int started, int pending);

// Off the live table, the progress of the lookups stands on its own line of
// a terminal's standard error, and goes when they are done.
class progress_line {
public:
    // Whether standard error is a terminal: nothing is shown otherwise.
    void start();
    // The text (without its first character, a space); empty clears it.
    void show(const std::string& text);
    void clear();

private:
    bool terminal_ = false;
    std::string shown_;
};
