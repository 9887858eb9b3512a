/*
 * Builds a metrics page by appending lines to one string, which text() hands out. A histogram is
 * broken down into plain samples, and each sample passes its label values through the escaping and
 * its number through sample_value. Metric names, label names and types are written as given. Lines
 * appear in the order of the calls, so family() has to come before the samples that belong to it.
 */
#include "prometheus_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The length of the valid UTF-8 sequence at `at`, 0 when there is none.
size_t utf8_length(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte's top bits give the length: 0xC3 shifted right by 5 is 0x6, so two bytes, and
    // 0xE2 shifted by 4 is 0xE, so three. A continuation byte in lead position gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Overlong forms and surrogates are not UTF-8 either.
    const unsigned next = byte(at + 1);
    // Examples: C0 AF is an overlong slash, ED A0 80 is the surrogate U+D800, and F4 90 80 80 lies
    // beyond U+10FFFF, the last code point.
    if ((length == 2 && lead < 0xC2) || (length == 3 && lead == 0xE0 && next < 0xA0) ||
        (length == 3 && lead == 0xED && next >= 0xA0) ||
        (length == 4 && (lead > 0xF4 || (lead == 0xF0 && next < 0x90) ||
                         (lead == 0xF4 && next >= 0x90))))
        return 0;
    return length;
}

std::string escaped(std::string_view text, bool quote)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (quote && c == '"') {
            out += "\\\"";
        } else {
            const size_t length = utf8_length(text, i);
            if (length == 0) {
                // Only one byte is skipped, so the next is examined afresh: a line feed after a
                // cut-off sequence is still escaped.
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return out;
}

void append_labels(std::string& out, const metric_labels& labels)
{
    if (labels.empty()) return;
    out += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i > 0) out += ',';
        out += labels[i].first + "=\"" + escape_label_value(labels[i].second) + '"';
    }
    out += '}';
}

}  // namespace

std::string escape_label_value(std::string_view value) { return escaped(value, true); }

std::string escape_help(std::string_view text) { return escaped(text, false); }

std::string sample_value(double value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Below this limit a double holds whole numbers exactly, so all digits can be printed. From
    // 1e15 on the loop below writes the exponent form, "1e+15".
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    char text[40];
    // Seventeen significant digits bring back any finite double, so the loop ends with an exact
    // text. 0.1 passes at six digits, while 1.0/3 needs sixteen.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

void exposition::family(const std::string& name, const std::string& type, const std::string& help)
{
    text_ += "# HELP " + name + " " + escape_help(help) + "\n";
    text_ += "# TYPE " + name + " " + type + "\n";
}

void exposition::sample(const std::string& name, const metric_labels& labels, double value)
{
    text_ += name;
    append_labels(text_, labels);
    text_ += " " + sample_value(value) + "\n";
}

void exposition::histogram(const std::string& name, const metric_labels& labels,
                           const std::vector<double>& bounds, const std::vector<long>& counts,
                           double sum, long count)
{
    // The counts come per bucket and are summed here: 2, 3, 1 become 2, 5, 6. A bound without a
    // count adds 0 and repeats the previous total.
    long cumulative = 0;
    for (size_t i = 0; i < bounds.size(); ++i) {
        cumulative += i < counts.size() ? counts[i] : 0;
        metric_labels with_le = labels;
        with_le.emplace_back("le", sample_value(bounds[i]));
        sample(name + "_bucket", with_le, static_cast<double>(cumulative));
    }
    metric_labels with_inf = labels;
    with_inf.emplace_back("le", "+Inf");
    // Uses the caller's total instead of the running sum, so it must include values above the last
    // bound: with a count of 7 in that example, one value lies there.
    sample(name + "_bucket", with_inf, static_cast<double>(count));
    sample(name + "_sum", labels, sum);
    sample(name + "_count", labels, static_cast<double>(count));
}
