// pathfinch-cli run by the tests of the bed that workflow_bed.sh builds:
// on pipes, with standard output and error apart, or on a pseudo-terminal,
// and the screen a terminal shows after its bytes.
#pragma once

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace cli_run {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

inline std::string own_directory()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return directory_of(std::string(path, n > 0 ? static_cast<size_t>(n) : 0));
}

// The program copy beside which the city database lies.
inline std::string cli() { return own_directory() + "/pathfinch-cli"; }

// Runs a shell command line; standard output and error come back apart.
inline run_result run(const std::string& command_line)
{
    const std::string err_path = own_directory() + "/stderr.txt";
    run_result result;
    FILE* pipe = popen((command_line + " 2>" + err_path).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = read_file(err_path);
    return result;
}

inline std::vector<std::string> split_lines(const std::string& text, const std::string& end = "\n")
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
        lines.push_back(text.substr(start, at - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline bool copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in && out && chmod(to.c_str(), 0755) == 0;
}

// The final screen of a terminal that received `bytes`: enough of a
// terminal for what the live table writes (CR, LF, cursor up, erase to the
// end of line or screen). The pseudo-terminal has no size, so nothing
// scrolls away.
inline std::vector<std::string> screen_after(const std::string& bytes)
{
    std::vector<std::string> screen(1);
    size_t row = 0, column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == screen.size())
                screen.emplace_back();
        } else if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && isdigit(static_cast<unsigned char>(bytes[end])))
                ++end;
            const int count = end > i + 2 ? std::stoi(bytes.substr(i + 2, end - i - 2)) : 1;
            const char command = end < bytes.size() ? bytes[end] : '\0';
            if (command == 'A')
                row = row >= static_cast<size_t>(count) ? row - count : 0;
            if (command == 'K' || command == 'J')
                screen[row].resize(std::min(screen[row].size(), column));
            if (command == 'J')
                screen.resize(row + 1);
            i = end;
        } else {
            if (screen[row].size() <= column)
                screen[row].resize(column + 1, ' ');
            screen[row][column++] = c;
        }
    }
    while (!screen.empty() && screen.back().empty())
        screen.pop_back();
    return screen;
}

// Runs the program with standard output and error on one pseudo-terminal.
inline std::string run_on_terminal(const std::vector<std::string>& arguments, int& status)
{
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    // Ends with EIO once the child has closed its side.
    while (child > 0 && (n = read(terminal, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    if (terminal >= 0)
        close(terminal);
    return bytes;
}

// Times change from run to run.
inline std::string without_times(const std::string& line)
{
    static const std::regex time("[0-9]+\\.[0-9]{2} ms");
    return std::regex_replace(line, time, "T ms");
}

}  // namespace cli_run
