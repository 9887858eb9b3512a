#include "reply.h"

std::optional<reply> match_reply6(const match_context&, const uint8_t*, size_t, int64_t)
{
    return std::nullopt;
}
