#include "main_frame.h"

void larkhopFrame::plot_node(hop_record) {}
void larkhopFrame::clear_plot() {}
void larkhopFrame::fill_city_from_neighbours() {}
