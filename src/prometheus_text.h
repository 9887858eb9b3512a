// The Prometheus text exposition format (version 0.0.4, which OpenMetrics
// parsers read too): metric families with their HELP and TYPE lines and
// samples with labels. Pure: values in, text out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

using metric_labels = std::vector<std::pair<std::string, std::string>>;

// A label value between its double quotes: backslash, double quote and line
// feed escaped as \\, \" and \n; any other byte as it is (the format is
// UTF-8; invalid sequences are replaced by U+FFFD so that no scraper
// rejects the page).
std::string escape_label_value(std::string_view value);
// A HELP text: backslash and line feed escaped.
std::string escape_help(std::string_view text);
// A sample value: integers without a fraction, "+Inf", "-Inf", "NaN", else
// the shortest decimal that reads back as the same double.
std::string sample_value(double value);

class exposition {
public:
    // Starts a family: "# HELP name help" and "# TYPE name type" (counter,
    // gauge, histogram). Samples of the family follow.
    void family(const std::string& name, const std::string& type, const std::string& help);
    // One sample line: name{labels} value.
    void sample(const std::string& name, const metric_labels& labels, double value);
    // A histogram's samples: name_bucket with "le" for each upper bound
    // (cumulative counts, +Inf last), name_sum and name_count.
    void histogram(const std::string& name, const metric_labels& labels,
                   const std::vector<double>& bounds, const std::vector<long>& counts,
                   double sum, long count);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};
