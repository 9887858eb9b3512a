// A block of lines kept at the bottom of a terminal and redrawn in place
// with ANSI cursor movement, while other lines (the engine's log) scroll
// above it.
#pragma once

#include <string>
#include <vector>

bool stdout_is_terminal();

class live_block {
public:
    live_block();

    // Replaces the block on the screen with these lines; while the trace
    // runs, a block taller than the terminal shows only its first lines,
    // since rows that scrolled away cannot be redrawn.
    void draw(const std::vector<std::string>& lines);

    // The last drawing, whole, left on the screen.
    void finish(const std::vector<std::string>& lines);

    // Writes one line to standard error. When standard error shows on the
    // same terminal, the line goes above the block, which is drawn again.
    void print_above(const std::string& line);

private:
    void erase();
    void write_lines(const std::vector<std::string>& lines, bool whole);

    std::vector<std::string> shown_;
    size_t columns_ = 0;       // 0: width unknown, lines are not cut
    size_t rows_ = 0;          // 0: height unknown
    bool shared_terminal_ = false;
};
