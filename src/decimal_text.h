// Decimal numbers as the program writes them in logs, cells, files and page
// scripts: always with a full stop, whatever LC_NUMERIC the process runs
// under. GTK start-up adopts the user's locale, and printf-style formatting
// (also wxString::Format and, in wxWidgets 3.2, wxString::FromCDouble)
// follows it.
#pragma once

#include <string>

// Fixed notation with `decimals` digits after the point ("%.2f").
std::string fixed_decimals(double value, int decimals);

// The stream's general notation with `digits` significant digits ("%g").
std::string general_decimals(double value, int digits = 6);
