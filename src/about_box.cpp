#include "about_box.h"

about_box::about_box() : wxDialog(nullptr, wxID_ANY, "About AppName") {}
