// The console's streams: the result stream, the diagnostics that the lookup
// code writes to standard output, and a block of lines kept at the bottom
// of a terminal and redrawn in place with ANSI cursor movement while other
// lines (the engine's log) scroll above it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Standard output carries only the result. The whois and owner code write
// their progress to standard output (the window leaves it on its console),
// so that text is caught in a pipe and handed on line by line.
class diverted_stdout {
public:
    // Keeps a copy of standard output as the result stream and points
    // standard output at the pipe; on failure everything stays as it was.
    bool divert();
    ~diverted_stdout();

    // Standard output itself when not diverted.
    FILE* result() const { return result_ != nullptr ? result_ : stdout; }

    // Complete lines written to standard output since the last call; with
    // `all`, also an unfinished last line.
    std::vector<std::string> take_lines(bool all = false);

private:
    FILE* result_ = nullptr;
    int pipe_read_ = -1;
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
