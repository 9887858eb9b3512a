/*
 * Formats numbers through string streams set to the classic locale, because a new stream otherwise
 * takes the global one with its separator and digit grouping.
 */
#include "decimal_text.h"

#include <locale>
#include <sstream>

std::string fixed_decimals(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(decimals);
    out << value;
    return out.str();
}

// Large or tiny values switch to an exponent: 1234567 with 6 digits gives 1.23457e+06.
std::string general_decimals(double value, int digits)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(digits);
    out << value;
    return out.str();
}
