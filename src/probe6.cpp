#include "probe6.h"

probe_burst6::probe_burst6(const probe_context& context) : context_(context) {}

bool probe_burst6::next() { return false; }
